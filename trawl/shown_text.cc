#include "trawl/shown_text.h"

#include <cstring>

#include "values/display_width.h"
#include "values/utf8.h"
#include "values/value_ops.h"

namespace trawl {

void TabsToSpaces(char* data, size_t size) {
  char* const end = data + size;
  for (char* p = data; p < end; ++p) {
    p = static_cast<char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
    if (p == nullptr) return;
    *p = ' ';
  }
}

void AppendShown(zovix::DynArray& out, std::string_view text) {
  if (text.empty()) return;
  const size_t start = out.size();
  out.append(text);
  // A space is printable and a tab is never part of a UTF-8 sequence, so
  // turning tabs first leaves the conversion of every other byte as it was.
  TabsToSpaces(out.data() + start, text.size());
  zovix::PrintableInPlace(out.data() + start, text.size());
}

void AppendRaw(zovix::DynArray& out, std::string_view text) {
  if (text.empty()) return;
  const size_t start = out.size();
  out.append(text);
  // The runs between tabs are converted one by one; a tab cannot be part
  // of a UTF-8 sequence, so no run boundary changes what a byte becomes.
  char* p = out.data() + start;
  char* const end = p + text.size();
  while (p < end) {
    auto* tab = static_cast<char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
    char* const run_end = tab == nullptr ? end : tab;
    zovix::DotUnprintableInPlace(p, static_cast<size_t>(run_end - p));
    p = run_end + 1;
  }
}

size_t PieceEnd(std::string_view text, size_t from, int64_t columns) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t at = from;
  int64_t used = 0;
  while (at < size) {
    // ASCII before ASCII, the common case, one column a byte.
    if (bytes[at] < 0x80 && (at + 1 == size || bytes[at + 1] < 0x80)) {
      if (used >= columns && at > from) break;
      ++used;
      ++at;
      continue;
    }
    const zovix::Cluster cluster = zovix::NextCluster(text, at);
    if (used + cluster.columns > columns && at > from) break;
    used += cluster.columns;
    at = cluster.end;
  }
  return at;
}

size_t CharacterBoundary(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // A sequence is at most four bytes long, so one that holds `at` starts at
  // most three bytes before it.
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    const size_t start = at - back;
    if (bytes[start] < 0x80) return at;  // ASCII is never part of a sequence
    if (bytes[start] < 0xC0) continue;   // a continuation byte: look further back
    return zovix::Utf8SequenceLength(bytes + start, text.size() - start) > back ? start : at;
  }
  return at;
}

std::string_view LineAt(std::string_view record, size_t start) {
  const char* begin = record.data() + start;
  const size_t left = record.size() - start;
  const void* mark = std::memchr(begin, zovix::AM, left);
  return {begin,
          mark == nullptr ? left : static_cast<size_t>(static_cast<const char*>(mark) - begin)};
}

}  // namespace trawl
