// Where the bytes of one paged-output device go: the terminal's into the
// buffered standard output (escaped when it is a terminal), the printer's
// into the print job. Each device of PagedOutput writes through its own
// sink type, so no write asks which device it is on.
//
// A sink has the same members in both kinds: Text (the command's text, then
// a line end if asked), Own (bytes of the host's own, never escaped: a line
// end, a form feed, a heading already expanded for this sink), escapes()
// (the command's text is shown escaped, its line feeds as "^J", making no
// rows), and what the device does between pages (kFormFeeds, kMayPause).
#ifndef ZOVIX_HOST_OUTPUT_PAGE_SINK_H_
#define ZOVIX_HOST_OUTPUT_PAGE_SINK_H_

#include <string>
#include <string_view>

#include "host/output/out_stream.h"
#include "host/output/terminal_text.h"

namespace zovix {

// Standard output, the text escaped when it is a terminal.
class StreamSink {
 public:
  static constexpr bool kFormFeeds = false;
  static constexpr bool kMayPause = true;  // when both ends are terminals

  StreamSink(OutStream& out, bool visible) : out_(out), visible_(visible) {}

  void Text(std::string_view text, bool line_end) {
    if (visible_) {
      scratch_.clear();
      AppendVisible(scratch_, text);
      out_.Append(scratch_);
    } else {
      out_.Append(text);
    }
    if (line_end) out_.Append('\n');
  }
  void Own(std::string_view bytes) { out_.Append(bytes); }
  bool escapes() const { return visible_; }

 private:
  OutStream& out_;
  bool visible_;
  std::string scratch_;  // escaped text on its way out
};

// The print job: exact bytes, handed over when the run ends.
class JobSink {
 public:
  static constexpr bool kFormFeeds = true;
  static constexpr bool kMayPause = false;

  void Text(std::string_view text, bool line_end) {
    job_.append(text);
    if (line_end) job_.push_back('\n');
  }
  void Own(std::string_view bytes) { job_.append(bytes); }
  bool escapes() const { return false; }

  const std::string& job() const { return job_; }

 private:
  std::string job_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_PAGE_SINK_H_
