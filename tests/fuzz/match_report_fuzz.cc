// The match finder and the match report on an arbitrary candidate, under
// every combination of the flags C, L, N, P and R and at report widths 0 to
// 6 and a few wider, through the routine-level FakeHost.
//
// Input: a flags byte (bit 0 C, 1 L, 2 N, 3 P, 4 R), a width byte, then the
// texts key, location and strings (split at AM; empty ones dropped), and
// the record as the rest of the input. The hits and the printed output are
// compared with a plain reference built line by line; at widths of 5 and
// less, where the report has no room for text, only an end without a crash
// or a hang is required.
#include <utf8proc.h>
#include <algorithm>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_host.h"
#include "trawl/command.h"
#include "values/utf8.h"
#include "values/value_ops.h"

namespace {

using trawl::fuzz::Check;
using trawl::fuzz::FuzzInput;
using trawl::testing::FakeEnd;
using trawl::testing::FakeHost;
using zovix::AM;
using zovix::DynArray;

constexpr int64_t kWidths[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 79, 131};
constexpr int64_t kLineCut = 1024;
constexpr std::string_view kTruncated = "(!! Line truncated !!)";

std::vector<std::string_view> Lines(std::string_view record) {
  std::vector<std::string_view> lines;
  if (record.empty()) return lines;
  for (size_t at = 0;;) {
    const size_t end = record.find(AM, at);
    lines.push_back(record.substr(at, end == record.npos ? record.npos : end - at));
    if (end == record.npos) return lines;
    at = end + 1;
  }
}

bool AnyIn(const std::vector<std::string>& strings, std::string_view text, bool fold) {
  const DynArray folded = fold ? zovix::Convert(text, "MCU") : DynArray(text);
  for (const std::string& s : strings) {
    if (folded.view().find(s) != std::string_view::npos) return true;
  }
  return false;
}

std::string TabsAsSpaces(std::string_view text) {
  std::string out(text);
  for (char& b : out) {
    if (b == '\t') b = ' ';
  }
  return out;
}

// The paged report's form of a text: tabs as spaces, the rest as "MCPU".
std::string Printable(std::string_view text) {
  return zovix::Convert(TabsAsSpaces(text), "MCPU").str();
}

// The raw form: "MCP." for every byte but tab, which stays.
std::string Dotted(std::string_view text) {
  std::string dotted = zovix::FormatMask(text, "MCP.").str();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') dotted[i] = '\t';
  }
  return dotted;
}

// A text as its characters: each well-formed UTF-8 sequence one, every
// other byte one, with the columns utf8proc gives it (one for a byte that
// is no sequence).
struct Character {
  std::string_view bytes;
  int64_t columns;
};
std::vector<Character> Characters(std::string_view text) {
  std::vector<Character> out;
  for (size_t at = 0; at < text.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
    const size_t n = zovix::Utf8SequenceLength(p, text.size() - at);
    int64_t columns = 1;
    if (n > 0) {
      utf8proc_int32_t code_point = 0;
      utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(n), &code_point);
      columns = utf8proc_charwidth(code_point);
    }
    out.push_back({text.substr(at, n == 0 ? 1 : n), columns});
    at += n == 0 ? 1 : n;
  }
  return out;
}

// The first whole characters of text that hold at most `bytes` bytes.
std::string_view WholeCharacters(std::string_view text, size_t bytes) {
  size_t kept = 0;
  for (const Character& c : Characters(text)) {
    if (kept + c.bytes.size() > bytes) break;
    kept += c.bytes.size();
  }
  return text.substr(0, kept);
}

// The paged pieces of one hit: prefix and the characters that fill at most
// width - 5 columns (at least one, and the characters of no width after
// them), then five spaces and the next piece, while text is left; what
// follows the first piece is kept to 99999 bytes of whole characters.
void AppendPieces(std::string& out, std::string prefix, std::string_view text, int64_t width) {
  const std::vector<Character> chars = Characters(text);
  size_t i = 0;
  size_t rest_bytes = 0;
  bool first = true;
  while (i < chars.size()) {
    std::string piece;
    int64_t used = 0;
    while (i < chars.size() && (piece.empty() || used + chars[i].columns <= width - 5)) {
      if (!first) {
        if (rest_bytes + chars[i].bytes.size() > 99999) break;
        rest_bytes += chars[i].bytes.size();
      }
      piece += chars[i].bytes;
      used += chars[i].columns;
      ++i;
    }
    if (piece.empty()) break;  // the rest is used up
    out += prefix + piece + '\n';
    prefix = "     ";
    first = false;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const int64_t width = kWidths[in.Byte() % std::size(kWidths)];
  const std::string_view key = in.Text(), location = in.Text(), string_text = in.Text();
  const std::string_view record = in.Rest();
  const bool fold = flags & 1, list = flags & 2, printer = flags & 8, raw = flags & 16;

  std::vector<std::string> strings;
  for (std::string_view s : Lines(string_text)) {
    if (!s.empty()) strings.push_back(fold ? zovix::Convert(s, "MCU").str() : std::string(s));
  }
  if (strings.empty()) return 0;  // the strings are never empty and never none

  FakeHost host;
  trawl::Command command(host);
  command.AttachUtilityBlock();
  const char letters[] = {'C', 'L', 'N', 'P', 'R'};
  for (int bit = 0; bit < 5; ++bit) command.SetFlag(letters[bit], (flags >> bit) & 1);
  command.ReadFlags();
  trawl::SearchState& st = command.state();
  for (const std::string& s : strings) zovix::StoreAt(st.strings, -1, 0, 0, s);
  st.string_count = static_cast<int64_t>(strings.size());
  command.PrepareSearchStrings();
  st.width = width;
  st.heading_text = "trawl 'P'";
  st.key = key;
  st.location = location;
  st.record = record;

  try {
    command.SearchEntry();
  } catch (const FakeEnd&) {
    Check(width <= 5, "SearchEntry ended the command");
    return 0;
  }
  const std::string& out = printer ? host.printer() : host.out();
  Check((printer ? host.out() : host.printer()).empty(), "output went to the other device");

  const bool key_hit = AnyIn(strings, key, fold);
  const std::vector<std::string_view> lines = Lines(record);
  std::vector<int64_t> hit_lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (AnyIn(strings, lines[i], fold)) hit_lines.push_back(static_cast<int64_t>(i) + 1);
  }
  const bool any = key_hit || !hit_lines.empty();

  if (list) {
    const std::string want = any ? TabsAsSpaces(location) + "/" + TabsAsSpaces(key) + "\n" : "";
    Check(out == want, "list line");
    return 0;
  }

  Check(st.key_hit == key_hit, "key hit");
  Check(st.hit_lines.size() == hit_lines.size(), "number of hit lines");
  for (size_t i = 0; i < hit_lines.size() && i < st.hit_lines.size(); ++i) {
    const auto n = static_cast<size_t>(hit_lines[i]);
    Check(st.hit_lines[i].number == hit_lines[i], "hit line numbers");
    Check(st.hit_lines[i].start == static_cast<size_t>(lines[n - 1].data() - record.data()),
          "where a hit line starts");
  }
  Check(st.unfolded_record.view() == record, "unfolded_record is not the record handed in");
  if (!any) {
    Check(out.empty(), "output without a hit");
    return 0;
  }

  std::string want;
  if (raw) {
    if (!key.empty() && key.front() == '$') {
      Check(out.empty(), "raw output for a key beginning with $");
      return 0;
    }
    const std::string shown_key = Dotted(key);
    if (key_hit) want += shown_key + ":0:\n";
    for (int64_t n : hit_lines) {
      want += shown_key + ":" + std::to_string(n) + ":" +
              Dotted(lines[static_cast<size_t>(n - 1)]) + "\n";
    }
    Check(out == want, "raw lines");
    return 0;
  }

  if (width <= 5) return 0;
  if (!location.empty() || !key.empty()) {
    want += "\nFor record " + TabsAsSpaces(key) + " in file " + TabsAsSpaces(location) + "\n";
  }
  if (key_hit) AppendPieces(want, "0000 ", Printable(key), width);
  for (int64_t n : hit_lines) {
    std::string text(lines[static_cast<size_t>(n - 1)]);
    if (static_cast<int64_t>(text.size()) > kLineCut) {
      text = std::string(kTruncated) + std::string(WholeCharacters(text, kLineCut));
    }
    AppendPieces(want, zovix::FormatMask(zovix::FromInteger(n), "R%4").str() + " ", Printable(text),
                 width);
  }
  Check(out == want, "paged report");
  return 0;
}
