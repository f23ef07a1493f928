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

// A text as its characters, each a grapheme cluster as utf8proc's break
// rules join code points: a letter and its marks, an emoji and its
// modifiers. A byte outside well-formed UTF-8 is one of its own. A
// character's columns are those utf8proc gives its code points, added up
// (one for a byte that is no sequence, none for a control).
struct Character {
  std::string_view bytes;
  int64_t columns;
};
std::vector<Character> Characters(std::string_view text) {
  auto columns_of = [](utf8proc_int32_t code_point) -> int64_t {
    if (code_point < 0x20 || code_point == 0x7F) return 0;
    return std::max(0, utf8proc_charwidth(code_point));
  };
  std::vector<Character> out;
  utf8proc_int32_t previous = -1;  // the code point before, -1 after no character
  utf8proc_int32_t state = 0;
  for (size_t at = 0; at < text.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
    // One byte for ASCII; the length of a well-formed sequence, or 0.
    const size_t n = *p < 0x80 ? 1 : zovix::Utf8SequenceLength(p, text.size() - at);
    if (n == 0) {
      out.push_back({text.substr(at, 1), 1});
      previous = -1;
      ++at;
      continue;
    }
    utf8proc_int32_t code_point = *p;
    if (n > 1) utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(n), &code_point);
    if (previous >= 0 && !utf8proc_grapheme_break_stateful(previous, code_point, &state)) {
      Character& last = out.back();
      last.bytes = std::string_view(last.bytes.data(), last.bytes.size() + n);
      last.columns += columns_of(code_point);
    } else {
      state = 0;
      out.push_back({text.substr(at, n), columns_of(code_point)});
    }
    previous = code_point;
    at += n;
  }
  return out;
}

// The bytes of each code point of text: a well-formed UTF-8 sequence, or
// any other byte alone. The 1,024-byte cut falls between code points.
std::vector<size_t> CodePointLengths(std::string_view text) {
  std::vector<size_t> lengths;
  for (size_t at = 0; at < text.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
    const size_t n = *p < 0x80 ? 1 : zovix::Utf8SequenceLength(p, text.size() - at);
    lengths.push_back(n == 0 ? 1 : n);
    at += lengths.back();
  }
  return lengths;
}

// The first whole code points of text that hold at most `bytes` bytes.
std::string_view WholeCharacters(std::string_view text, size_t bytes) {
  size_t kept = 0;
  for (size_t n : CodePointLengths(text)) {
    if (kept + n > bytes) break;
    kept += n;
  }
  return text.substr(0, kept);
}

// Where the code point that holds byte `at` of text starts.
size_t CharacterStart(std::string_view text, size_t at) {
  size_t start = 0;
  for (size_t n : CodePointLengths(text)) {
    if (start + n > at) break;
    start += n;
  }
  return start;
}

// The part of a hit line over the cut that the report shows: its first
// characters, or, when its first hit ends past the cut, those from a
// little before that hit. false when strings of different lengths start
// at the first hit and disagree on whether it ends past the cut, where the
// report may take either.
bool CutLine(std::string& text, const std::vector<std::string>& strings, bool fold) {
  constexpr size_t kBeforeFirstHit = 256;
  const auto cut = static_cast<size_t>(kLineCut);
  const DynArray folded = fold ? zovix::Convert(text, "MCU") : DynArray(text);
  size_t first = std::string_view::npos;
  bool past = false;
  bool within = false;
  for (const std::string& s : strings) {
    const size_t at = folded.view().find(s);
    if (at == std::string_view::npos || at > first) continue;
    if (at < first) past = within = false;
    first = at;
    (at + s.size() > cut ? past : within) = true;
  }
  if (past && within) return false;
  if (past) {
    const size_t from =
        std::min(first > kBeforeFirstHit ? first - kBeforeFirstHit : 0, text.size() - cut);
    text.erase(0, CharacterStart(text, from));
  }
  text = std::string(kTruncated) + std::string(WholeCharacters(text, cut));
  return true;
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
    if (static_cast<int64_t>(text.size()) > kLineCut && !CutLine(text, strings, fold)) return 0;
    AppendPieces(want, zovix::FormatMask(zovix::FromInteger(n), "R%4").str() + " ", Printable(text),
                 width);
  }
  Check(out == want, "paged report");
  return 0;
}
