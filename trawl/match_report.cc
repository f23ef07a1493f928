// The match report: prints the hits that SearchEntry has collected for one
// candidate, as the paged report (header, numbered lines cut to the width)
// or as raw lines (key:line:text).
//
// It reads key, location, unfolded_record, key_hit, hit_lines and width, and
// prints only through PrintLine and PrintBlank. Each hit line is read where
// the match finder says it starts, so a report costs time linear in the
// lines it prints, and each printed line is built once in a scratch buffer
// and handed over whole.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "trawl/command.h"
#include "trawl/match_scan.h"
#include "values/value_ops.h"

namespace trawl {

namespace {

// A hit line longer than this is shown as the marker and its first part.
constexpr int64_t kLineCut = 1024;
constexpr std::string_view kTruncatedMarker = "(!! Line truncated !!)";
// The part of a hit's text left after each piece holds at most this many
// characters, which bounds what one hit can print.
constexpr int64_t kRestLimit = 99'999;
// Width of the prefix in front of every piece.
constexpr int64_t kPrefixWidth = 5;
constexpr std::string_view kKeyPrefix = "0000 ";
constexpr std::string_view kContinuation = "     ";
static_assert(kKeyPrefix.size() == kPrefixWidth && kContinuation.size() == kPrefixWidth);
constexpr int kLineNumberDigits = 4;

// Appends text converted in place by convert: PrintableInPlace ("MCPU") or
// DotUnprintableInPlace ("MCP.").
void AppendConverted(zovix::DynArray& out, std::string_view text,
                     void (*convert)(char*, std::size_t)) {
  const size_t start = out.size();
  out.append(text);
  convert(out.data() + start, text.size());
}

// The line of record that begins at offset start, up to its mark or the
// record's end, looked at for at most limit bytes.
std::string_view LineAt(std::string_view record, size_t start, size_t limit) {
  const size_t left = std::min(record.size() - start, limit);
  const char* begin = record.data() + start;
  const void* mark = std::memchr(begin, zovix::AM, left);
  return {begin, mark == nullptr ? left : static_cast<size_t>(static_cast<const char*>(mark) - begin)};
}

}  // namespace

void Command::ReportHits() {
  const SearchState& st = state_;
  const std::string_view record = st.unfolded_record.view();
  constexpr size_t kWhole = std::numeric_limits<size_t>::max();
  // Lines longer than the cut are shown cut, so the paged report looks at
  // one byte more than that to tell them apart.
  const size_t looked_at = flags_.raw ? kWhole : static_cast<size_t>(kLineCut) + 1;
  // Calls visit(is_key, number, text): first for the key, when it holds a
  // string, with 0 and "", then for every hit line in order.
  auto for_each_hit = [&](auto&& visit) {
    if (st.key_hit) visit(true, int64_t{0}, std::string_view{});
    for (const HitLine& hit : st.hit_lines) {
      visit(false, hit.number, LineAt(record, hit.start, looked_at));
    }
  };

  if (flags_.raw) {
    // Raw: no heading, no header, whole lines; "$" keys are left out.
    if (!st.key.empty() && st.key.view()[0] == '$') return;
    report_text_.clear();
    AppendConverted(report_text_, st.key.view(), zovix::DotUnprintableInPlace);
    for_each_hit([&](bool, int64_t number, std::string_view text) {
      report_line_.clear();
      report_line_.append(report_text_.view());
      report_line_.push_back(':');
      AppendNumber(report_line_, number, 1);
      report_line_.push_back(':');
      AppendConverted(report_line_, text, zovix::DotUnprintableInPlace);
      host_.PrintLine(report_line_.view());
    });
    return;
  }

  CallCounted(&Command::EmitHeadingOnce);
  if (!st.location.empty() || !st.key.empty()) {
    host_.PrintBlank();
    report_line_.clear();
    report_line_.append("For record ");
    report_line_.append(st.key.view());
    report_line_.append(" in file ");
    report_line_.append(st.location.view());
    host_.PrintLine(report_line_.view());
  }
  // At least one character per piece, so that a width of 5 or less still
  // prints every character, once, instead of looping.
  const int64_t piece = std::max<int64_t>(st.width - kPrefixWidth, 1);
  for_each_hit([&](bool is_key, int64_t number, std::string_view line) {
    report_text_.clear();
    if (is_key) {
      AppendConverted(report_text_, st.key.view(), zovix::PrintableInPlace);
    } else if (static_cast<int64_t>(line.size()) > kLineCut) {
      report_text_.append(kTruncatedMarker);
      AppendConverted(report_text_, line.substr(0, kLineCut), zovix::PrintableInPlace);
    } else {
      AppendConverted(report_text_, line, zovix::PrintableInPlace);
    }
    const std::string_view text = report_text_.view();
    // What follows the first piece is cut to kRestLimit characters, and
    // every later rest lies inside it.
    const auto shown =
        static_cast<size_t>(std::min(static_cast<int64_t>(text.size()), piece + kRestLimit));
    const auto step = static_cast<size_t>(piece);
    for (size_t from = 0; from < shown; from += step) {
      report_line_.clear();
      if (from != 0) {
        report_line_.append(kContinuation);
      } else if (is_key) {
        report_line_.append(kKeyPrefix);
      } else {
        AppendNumber(report_line_, number, kLineNumberDigits);
        report_line_.push_back(' ');
      }
      report_line_.append(text.substr(from, std::min(step, shown - from)));
      host_.PrintLine(report_line_.view());
    }
  });
}

}  // namespace trawl
