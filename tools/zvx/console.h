// Where a zvx command writes: results on standard output, one-line errors
// ("zvx: ...") on standard error.
//
// Results are buffered and written in large pieces; everything buffered is
// written before an error line, so the two streams keep their order. On a
// terminal, text that comes from a file or the command line (keys, paths,
// record lines) has its control bytes shown escaped, so a key cannot drive
// the terminal; to a file or a pipe every byte goes as it is.
//
// A reader that closes the pipe (zvx keys F | head) ends the output
// quietly; any other failed write is reported once. After either, nothing
// more is written and ok() is false, so a long listing stops at once.
#ifndef ZOVIX_TOOLS_ZVX_CONSOLE_H_
#define ZOVIX_TOOLS_ZVX_CONSOLE_H_

#include <string>
#include <string_view>

#include "host/os_calls.h"
#include "values/dyn_array.h"

namespace zvx {

// Exit statuses.
inline constexpr int kExitOk = 0;
// An error: a missing file or key, a file that exists already or cannot be
// read or written, a damaged file found by check.
inline constexpr int kExitError = 1;
// A wrong command line, output that could not be written, out of memory.
inline constexpr int kExitFailed = 2;
// check: the file is not a hashed file at all (so it cannot be damaged).
inline constexpr int kExitNotHashed = 3;

class Console {
 public:
  Console(bool out_is_terminal, bool err_is_terminal)
      : out_terminal_(out_is_terminal), err_terminal_(err_is_terminal) {}
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // zvx's own text (labels, line ends), as it is.
  void Out(std::string_view text);
  // Text from a file or the command line; escaped on a terminal.
  void OutText(std::string_view text);
  // A record, each attribute mark turned into a line feed and one final
  // line feed added; with raw, its bytes as stored. The record's bytes are
  // converted where they lie (no copy) and so are left changed.
  void OutRecord(zovix::DynArray& record, bool raw);
  // Writes an error line: "zvx: ", the text, a line feed.
  void Error(std::string_view line);
  // Writes a line of zvx's own to the error stream, as it is (the usage
  // line after a usage error).
  void ErrorNote(std::string_view line);
  // Writes out what is buffered. False when output has failed.
  bool Flush();

  // Output has not failed (nor reached a closed pipe).
  bool ok() const { return !failed_; }
  // The status a command ends with: its own, or kExitFailed when output
  // failed (a closed pipe is not a failure).
  int Finish(int status);

 protected:
  // The writes themselves: false with errno set when a write fails.
  virtual bool WriteOut(std::string_view bytes) = 0;
  virtual void WriteErr(std::string_view bytes) = 0;

 private:
  void Lost(int error);

  static constexpr std::size_t kFlushBytes = std::size_t{1} << 16;
  bool out_terminal_;
  bool err_terminal_;
  bool failed_ = false;
  bool output_lost_ = false;  // failed for a reason other than a closed pipe
  std::string buffer_;
};

// The process's own standard output and standard error, written through os.
class ProcessConsole : public Console {
 public:
  explicit ProcessConsole(zovix::OsCalls& os = zovix::RealOsCalls::Instance());

 protected:
  bool WriteOut(std::string_view bytes) override;
  void WriteErr(std::string_view bytes) override;

 private:
  zovix::OsCalls& os_;
};

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_CONSOLE_H_
