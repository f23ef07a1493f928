// Standard error: lines and formatted text, in order with standard output.
//
// Before anything goes to standard error the buffered standard output is
// flushed, so that a shared terminal or file shows the lines in the order
// the command wrote them. On a terminal the texts are shown through the
// terminal escaping. A failed write to standard error is dropped: there is
// nowhere left to report it. Never throws.
//
// It remembers whether an error line has gone out (ErrorLine, Format), for
// the run's exit status; warnings, notices and prompts go out through the
// Notice calls, which it does not count.
#ifndef ZOVIX_HOST_CORE_ERROR_STREAM_H_
#define ZOVIX_HOST_CORE_ERROR_STREAM_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/core/error_sink.h"
#include "host/os_calls.h"
#include "host/output/out_stream.h"

namespace zovix {

class ErrorStream : public ErrorSink {
 public:
  ErrorStream(OsCalls& os, int fd, bool visible, OutStream& out)
      : os_(os), fd_(fd), visible_(visible), out_(out) {}

  // One line: the text (escaped on a terminal) and a line feed.
  void ErrorLine(std::string_view line) override;

  // The format with %s and %d replaced by the next argument each (bytes as
  // they are, escaped on a terminal) and %% by "%". A missing argument
  // gives ""; any other % stays as written.
  void Format(std::string_view format, std::initializer_list<std::string_view> args);

  // As ErrorLine and Format, for what is no error: a warning, a notice, a
  // prompt. The exit status does not count them.
  void NoticeLine(std::string_view line);
  void NoticeFormat(std::string_view format, std::initializer_list<std::string_view> args);

  // Bytes as they are, after flushing standard output; not counted.
  void WriteRaw(std::string_view bytes);

  // Whether ErrorLine or Format has written anything.
  bool wrote_error() const { return wrote_error_; }

  // From now on each error written by ErrorLine or Format, as its bytes
  // were given (not escaped) and without a final line feed, is handed to
  // echo after it is written; notices are not. Empty: none.
  void SetEcho(std::function<void(std::string_view)> echo) { echo_ = std::move(echo); }

  // From now on every text (errors, notices and raw bytes alike), as the
  // screen will show it, is handed to before_shown before it is written:
  // for paged output on the same terminal, whose pages hold these rows
  // too. When it returns false the text is not written. Empty: none.
  void SetBeforeShown(std::function<bool(std::string_view)> before_shown) {
    before_shown_ = std::move(before_shown);
  }

 private:
  // Flushes standard output and tells whether its reader has closed the
  // pipe. The run then ends where the output was lost, as a stop there
  // would, so an error met after that point is neither written nor
  // counted.
  bool ReaderGone();
  void Piece(std::string& out, std::string_view text) const;
  // The format with its arguments put in, shown (escaped on a terminal)
  // or as given.
  void Expand(std::string& text, std::string_view format,
              std::initializer_list<std::string_view> args, bool shown) const;

  OsCalls& os_;
  int fd_;
  bool visible_;
  OutStream& out_;
  bool wrote_error_ = false;
  std::function<void(std::string_view)> echo_;
  std::function<bool(std::string_view)> before_shown_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_ERROR_STREAM_H_
