#include "values/display_width.h"

#include <utf8proc.h>

#include "values/utf8.h"

namespace zovix {
namespace {

// The code point at `at` and its length in bytes; length 0 when no
// well-formed character starts there.
struct CodePoint {
  utf8proc_int32_t value = 0;
  std::size_t length = 0;
};

CodePoint Decode(const unsigned char* bytes, std::size_t size, std::size_t at) {
  if (bytes[at] < 0x80) return {bytes[at], 1};
  const std::size_t length = Utf8SequenceLength(bytes + at, size - at);
  if (length == 0) return {};
  CodePoint cp{0, length};
  utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(length), &cp.value);
  return cp;
}

int ColumnsOf(utf8proc_int32_t code_point) {
  if (code_point < 0x20 || code_point == 0x7F) return 0;
  if (code_point < 0x7F) return 1;
  const int width = utf8proc_charwidth(code_point);
  return width > 0 ? width : 0;
}

}  // namespace

Cluster NextCluster(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // Printable ASCII not followed by anything that could join it, the
  // common case, without a table look-up.
  if (bytes[at] >= 0x20 && bytes[at] < 0x7F && (at + 1 == size || bytes[at + 1] < 0x80)) {
    return {at + 1, 1};
  }
  CodePoint first = Decode(bytes, size, at);
  if (first.length == 0) return {at + 1, 1};
  Cluster cluster{at + first.length, ColumnsOf(first.value)};
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = first.value;
  while (cluster.end < size) {
    const CodePoint next = Decode(bytes, size, cluster.end);
    if (next.length == 0 || utf8proc_grapheme_break_stateful(previous, next.value, &state)) break;
    cluster.columns += ColumnsOf(next.value);
    cluster.end += next.length;
    previous = next.value;
  }
  return cluster;
}

}  // namespace zovix
