// The match report: prints the hits that SearchEntry has collected for one
// candidate, as the paged report (header, numbered lines cut to the width)
// or as raw lines (key:line:text).
//
// It reads key, location, unfolded_record, key_hit, hit_lines and width, and
// prints only through PrintLine, PrintHighlighted (a line with its hits'
// spans, which the host shows highlighted where it can) and PrintBlank.
// Each hit line is read where the match finder says it starts, so a report
// costs time linear in the lines it prints, and each printed line is built
// once in a scratch buffer and handed over whole.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "trawl/command.h"
#include "trawl/match_scan.h"
#include "trawl/shown_text.h"
#include "values/value_ops.h"

namespace trawl {

namespace {

// A hit line longer than this is shown as the marker and its first part.
constexpr int64_t kLineCut = 1024;
constexpr std::string_view kTruncatedMarker = "(!! Line truncated !!)";
// A cut line whose first hit lies past the cut is shown from this many
// bytes before that hit, so that the part shown holds it.
constexpr size_t kBeforeFirstHit = 256;
// What a binary file's hits are reported as, in place of its lines.
constexpr std::string_view kBinaryMatches = "binary file matches";
// What follows a hit's first piece holds at most this many bytes, which
// bounds what one hit can print.
constexpr int64_t kRestLimit = 99'999;
// Width of the prefix in front of every piece.
constexpr int64_t kPrefixWidth = 5;
constexpr std::string_view kKeyPrefix = "0000 ";
constexpr std::string_view kContinuation = "     ";
static_assert(kKeyPrefix.size() == kPrefixWidth && kContinuation.size() == kPrefixWidth);
constexpr int kLineNumberDigits = 4;
}  // namespace

void Command::ReportHits() {
  const SearchState& st = state_;
  const std::string_view record = st.unfolded_record.view();
  // Calls visit(is_key, number, text): first for the key, when it holds a
  // string, with 0 and "", then for every hit line in order.
  // Highlight spans are looked for only when the host shows them, so output
  // to a file or a pipe costs nothing more.
  const bool highlight = host_.ShowsHighlights();
  auto for_each_hit = [&](auto&& visit) {
    if (st.key_hit) visit(true, int64_t{0}, std::string_view{});
    // A binary file's lines would print bytes no terminal shows: one line
    // says that it holds a string.
    if (st.binary) return;
    for (const HitLine& hit : st.hit_lines) {
      visit(false, hit.number, LineAt(record, hit.start));
    }
  };

  if (flags_.raw) {
    // Raw: no heading, no header, whole lines; "$" keys are left out.
    if (!st.key.empty() && st.key.view()[0] == '$') return;
    report_text_.clear();
    // In a walk a plain file is named by its path as walked, so that two
    // files of one name in different folders give different lines.
    if (st.path_type == PathType::kPlainFile && !st.standard_input && !st.location_dot) {
      AppendRaw(report_text_, st.location.view());
      report_text_.push_back('/');
    }
    const size_t key_at = report_text_.size();
    AppendRaw(report_text_, st.key.view());
    for_each_hit([&](bool is_key, int64_t number, std::string_view text) {
      report_line_.clear();
      report_line_.append(report_text_.view());
      report_line_.push_back(':');
      AppendNumber(report_line_, number, 1);
      report_line_.push_back(':');
      const size_t text_at = report_line_.size();
      AppendRaw(report_line_, text);
      if (!highlight) {
        host_.PrintLine(report_line_.view());
        return;
      }
      // A key's hits are set off in the key, a line's in its text.
      if (is_key) {
        FindHitSpans(st.key.view(), key_at);
      } else {
        FindHitSpans(text, text_at);
      }
      host_.PrintHighlighted(report_line_.view(), hit_spans_);
    });
    if (st.binary && !st.hit_lines.empty()) {
      report_line_.clear();
      report_line_.append(report_text_.view());
      report_line_.push_back(':');
      report_line_.append(kBinaryMatches);
      host_.PrintLine(report_line_.view());
    }
    return;
  }

  CallCounted(&Command::EmitHeadingOnce);
  if (!st.location.empty() || !st.key.empty()) {
    host_.PrintBlank();
    report_line_.clear();
    report_line_.append("For record ");
    report_line_.append(st.key.view());
    if (!st.standard_input) {
      report_line_.append(" in file ");
      report_line_.append(st.location.view());
    }
    TabsToSpaces(report_line_.data(), report_line_.size());
    if (highlight) {
      const zovix::HighlightSpan whole{0, report_line_.size(), zovix::Highlight::kHeader};
      host_.PrintHighlighted(report_line_.view(), {&whole, 1});
    } else {
      host_.PrintLine(report_line_.view());
    }
  }
  // At least one character per piece, so that a width of 5 or less still
  // prints every character, once, instead of looping.
  const int64_t piece = std::max<int64_t>(st.width - kPrefixWidth, 1);
  for_each_hit([&](bool is_key, int64_t number, std::string_view line) {
    report_text_.clear();
    if (is_key) {
      line = st.key.view();
    } else if (static_cast<int64_t>(line.size()) > kLineCut) {
      // The cut keeps whole characters: it moves back to the start of one
      // that it would fall into. A first hit that ends past the cut moves
      // the part shown on, to start a little before it.
      report_text_.append(kTruncatedMarker);
      const auto cut = static_cast<size_t>(kLineCut);
      size_t hit = 0;
      size_t length = 0;
      if (FirstHitIn(line, hit, length) && hit + length > cut) {
        const size_t from =
            std::min(hit > kBeforeFirstHit ? hit - kBeforeFirstHit : 0, line.size() - cut);
        line = line.substr(CharacterBoundary(line, from));
      }
      line = line.substr(0, CharacterBoundary(line, cut));
    }
    const size_t line_at = report_text_.size();
    AppendShown(report_text_, line);
    if (highlight) FindHitSpans(line, line_at);
    const std::string_view text = report_text_.view();
    // Pieces fill the width in display columns and end between characters.
    // What follows the first piece is cut to kRestLimit bytes, again between
    // characters, and every later piece lies inside it.
    size_t from = 0;
    size_t to = PieceEnd(text, 0, piece);
    const std::string_view kept =
        text.substr(0, CharacterBoundary(text, to + static_cast<size_t>(kRestLimit)));
    while (from < kept.size()) {
      report_line_.clear();
      if (from != 0) {
        report_line_.append(kContinuation);
      } else if (is_key) {
        report_line_.append(kKeyPrefix);
      } else {
        AppendNumber(report_line_, number, kLineNumberDigits);
        report_line_.push_back(' ');
      }
      const size_t text_at = report_line_.size();
      report_line_.append(kept.substr(from, to - from));
      if (highlight) {
        PrintPiece(report_line_.view(), text_at, from, to);
      } else {
        host_.PrintLine(report_line_.view());
      }
      from = to;
      to = PieceEnd(kept, from, piece);
    }
  });
  if (st.binary && !st.hit_lines.empty()) {
    report_line_.assign(kContinuation);
    report_line_.append(kBinaryMatches);
    host_.PrintLine(report_line_.view());
  }
}

void Command::PrintPiece(std::string_view line, size_t text_at, size_t from, size_t to) {
  piece_spans_.clear();
  for (const zovix::HighlightSpan& span : hit_spans_) {
    if (span.end <= from) continue;
    if (span.begin >= to) break;
    // A span across the end of a piece goes on in the next one.
    piece_spans_.push_back({text_at + std::max(span.begin, from) - from,
                            text_at + std::min(span.end, to) - from, span.kind});
  }
  host_.PrintHighlighted(line, piece_spans_);
}

}  // namespace trawl
