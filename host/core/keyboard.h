// Keyboard lines from standard input, read in blocks through OsCalls.
// Never writes; the host flushes its output before every read that may wait
// for input (a line already read ahead needs no flush).
//
// Input is bounded: at most kMaxKeyboardBytes are read over a run, so an
// endless stream (/dev/zero, `yes`) cannot fill the memory. Past the bound
// the keyboard reads nothing more and says so (over_limit).
#ifndef ZOVIX_HOST_CORE_KEYBOARD_H_
#define ZOVIX_HOST_CORE_KEYBOARD_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/os_calls.h"

namespace zovix {

// The most bytes the keyboard reads over one run: 64 MiB.
inline constexpr std::size_t kMaxKeyboardBytes = std::size_t{64} << 20;

class Keyboard {
 public:
  Keyboard(OsCalls& os, int fd) : os_(os), fd_(fd) {}

  // The next line without its line feed. False at end of input (or when
  // the stream cannot be read, or past the bound), with line "" unless a
  // last line without a line feed was read.
  bool ReadLine(std::string& line);

  // Waits for one of `keys` and gives it, or '\0' at end of input (or when
  // show_prompt fails). Other bytes are passed over. On a terminal each key
  // counts as it is typed, without RETURN and without echo (SingleKeys),
  // the terminal restored on every way out. show_prompt runs once the
  // terminal is in that mode, so a key typed as soon as the prompt shows is
  // neither echoed nor held back for a RETURN.
  // After a stop and continue (Ctrl-Z, then fg) show_prompt runs again, as
  // the shell has written over the screen meanwhile. `clear` is written to
  // clear_fd if a signal ends the process during the wait (SingleKeys).
  char ReadKeyOf(std::string_view keys, const std::function<bool()>& show_prompt, int clear_fd = -1,
                 std::string_view clear = {});

  // Whether the next line has been read ahead whole, so that ReadLine will
  // not wait for input.
  bool LineReady() const;

  // Whether the last ReadLine met the end of input before a line feed: a
  // last line without one, or no line at all (Ctrl-D on a terminal).
  bool line_unterminated() const { return unterminated_; }

  // True once a line would have passed kMaxKeyboardBytes: the input was
  // cut there and nothing more is read.
  bool over_limit() const { return over_limit_; }

 private:
  // Reads one more block into pending_: kRead, or kEnd at the end, on an
  // error or at the bound. An interrupted read is tried again, unless
  // the caller asks to hear of it (kInterrupted).
  enum class FillResult { kRead, kEnd, kInterrupted };
  FillResult Fill(bool report_interrupt = false);

  OsCalls& os_;
  int fd_;
  // Bytes read ahead: those from pending_[start_] on are not handed out
  // yet. Lines are taken by moving start_, not by erasing each one from the
  // front, which cost a move of the rest of the block per line.
  std::string pending_;
  std::size_t start_ = 0;
  std::size_t read_ = 0;  // bytes read so far
  bool at_end_ = false;
  bool over_limit_ = false;
  bool unterminated_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_KEYBOARD_H_
