// Where the bytes of one paged-output device go: the terminal's into the
// buffered standard output (escaped when it is a terminal), the printer's
// into the print job. Each device of PagedOutput writes through its own
// sink type, so no write asks which device it is on.
//
// A sink has the same members in both kinds: Shown (the bytes the
// command's text, with its highlight spans, goes out as: escaped on a
// terminal, its line feeds as "^J", coloured where a colour terminal shows
// the spans), Own (bytes written as they are: shown text, a line end, a
// form feed, a heading already expanded for this sink), escapes() (whether
// Shown escapes), and what the device does between pages (kFormFeeds,
// kMayPause).
#ifndef ZOVIX_HOST_OUTPUT_PAGE_SINK_H_
#define ZOVIX_HOST_OUTPUT_PAGE_SINK_H_

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/output/out_stream.h"
#include "host/output/terminal_text.h"

namespace zovix {

// The colour codes around a highlight span: a hit in bold red, a header
// line in magenta, as grep and ripgrep set off matches and file names.
inline constexpr std::string_view kHitColour = "\x1b[1;31m";
inline constexpr std::string_view kHeaderColour = "\x1b[35m";
inline constexpr std::string_view kColourOff = "\x1b[0m";

// Standard output, the text escaped when it is a terminal.
class StreamSink {
 public:
  static constexpr bool kFormFeeds = false;
  static constexpr bool kMayPause = true;  // when both ends are terminals

  // colour: highlight spans get their colour codes.
  StreamSink(OutStream& out, bool visible, bool colour)
      : out_(out), visible_(visible), colour_(colour) {}

  // The bytes text goes out as: escaped when the stream is a terminal,
  // with the colour codes around the spans when colour is on. Spans lie in
  // text, rising and apart; others are clipped. Each part is escaped on its
  // own, so a code never lands inside the caret form of a control byte.
  // A view of text itself or of the sink's buffer, valid until the next
  // call.
  std::string_view Shown(std::string_view text, std::span<const HighlightSpan> spans = {}) {
    if (!visible_ && (!colour_ || spans.empty())) return text;
    return Converted(text, spans);
  }
  void Own(std::string_view bytes) { out_.Append(bytes); }
  void Own(char byte) { out_.Append(byte); }
  bool escapes() const { return visible_; }

 private:
  std::string_view Converted(std::string_view text, std::span<const HighlightSpan> spans) {
    const bool coloured = colour_ && !spans.empty();
    scratch_.clear();
    auto shown = [&](std::string_view part) {
      if (visible_) {
        AppendVisible(scratch_, part);
      } else {
        scratch_.append(part);
      }
    };
    if (!coloured) {
      shown(text);
      return scratch_;
    }
    size_t at = 0;
    for (const HighlightSpan& span : spans) {
      const size_t begin = std::clamp(span.begin, at, text.size());
      const size_t end = std::clamp(span.end, begin, text.size());
      if (begin == end) continue;
      shown(text.substr(at, begin - at));
      scratch_.append(span.kind == Highlight::kHeader ? kHeaderColour : kHitColour);
      shown(text.substr(begin, end - begin));
      scratch_.append(kColourOff);
      at = end;
    }
    shown(text.substr(at));
    return scratch_;
  }

  OutStream& out_;
  bool visible_;
  bool colour_;
  std::string scratch_;  // escaped text on its way out
};

// The print job: exact bytes, handed over when the run ends.
class JobSink {
 public:
  static constexpr bool kFormFeeds = true;
  static constexpr bool kMayPause = false;

  // A print job holds the exact bytes and is never coloured.
  std::string_view Shown(std::string_view text, std::span<const HighlightSpan> = {}) {
    return text;
  }
  void Own(std::string_view bytes) { job_.append(bytes); }
  void Own(char byte) { job_.push_back(byte); }
  bool escapes() const { return false; }

  const std::string& job() const { return job_; }

 private:
  std::string job_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_PAGE_SINK_H_
