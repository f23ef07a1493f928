// The match report: prints the hits that SearchEntry has collected for one
// candidate, as the paged report (header, numbered lines cut to the width)
// or as raw lines (key:line:text).
//
// It reads key, location, unfolded_record, hit_lines and width, and prints
// only through PrintLine and PrintBlank. Lines are found by walking forward
// through unfolded_record from the previous hit line, so a report costs time
// linear in the record, and each printed line is built once in a scratch
// buffer and handed over whole.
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

// Attribute n of a record, read forward from the previous request so that a
// rising series of lines costs one pass over the record.
class LineCursor {
 public:
  explicit LineCursor(std::string_view record)
      : begin_(record.data()), end_(record.data() + record.size()), start_(begin_) {}

  // Attribute n (1-based); "" for n < 1 and beyond the last attribute.
  std::string_view Line(int64_t n) {
    if (n < 1 || n >= absent_from_) return {};
    if (n < line_) {
      line_ = 1;
      start_ = begin_;
    }
    const char* start = SkipMarks(start_, end_, n - line_);
    if (start == nullptr) {
      absent_from_ = n;
      return {};
    }
    start_ = start;
    line_ = n;
    const void* mark = std::memchr(start, zovix::AM, static_cast<size_t>(end_ - start));
    const char* stop = mark == nullptr ? end_ : static_cast<const char*>(mark);
    return {start, static_cast<size_t>(stop - start)};
  }

 private:
  const char* begin_;
  const char* end_;
  const char* start_;  // first byte of attribute line_
  int64_t line_ = 1;
  int64_t absent_from_ = std::numeric_limits<int64_t>::max();
};

}  // namespace

void Command::ReportHits() {
  const SearchState& st = state_;
  const std::string_view tags = st.hit_lines.view();
  LineCursor lines(st.unfolded_record.view());
  size_t at = 0;
  // Calls visit(is_key, number, text) for every tag in order: 0 and "" for
  // the key tag, otherwise the line number and the line.
  auto for_each_tag = [&](auto&& visit) {
    while (at <= tags.size()) {
      const size_t mark = tags.find(zovix::AM, at);
      const size_t stop = mark == std::string_view::npos ? tags.size() : mark;
      int64_t tag = 0;
      const bool numeric = ParseTag(tags.substr(at, stop - at), tag);
      at = stop + 1;
      if (!numeric) continue;
      if (tag == 0) {
        visit(true, int64_t{0}, std::string_view{});
      } else {
        visit(false, tag - 1, lines.Line(tag - 1));
      }
    }
  };

  if (Flag('R')) {
    // Raw: no heading, no header, whole lines; "$" keys are left out.
    if (!st.key.empty() && st.key.view()[0] == '$') return;
    report_text_.clear();
    AppendConverted(report_text_, st.key.view(), zovix::DotUnprintableInPlace);
    for_each_tag([&](bool, int64_t number, std::string_view text) {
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
  for_each_tag([&](bool is_key, int64_t number, std::string_view line) {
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
