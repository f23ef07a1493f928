// The size of the terminal on standard output, followed as the window
// changes.
//
// While a WindowSize that follows a terminal lives, SIGWINCH marks the size
// as changed; the paged output asks at the start of each row and reads the
// new size when it has. The handler does nothing but set a flag. A signal
// disposition the process was started with other than the default one is
// left alone (the size is then read once). One such object at a time per
// process: the handler's flag is the process's.
#ifndef ZOVIX_HOST_OUTPUT_WINDOW_SIZE_H_
#define ZOVIX_HOST_OUTPUT_WINDOW_SIZE_H_

#include <signal.h>

#include <atomic>

#include "host/os_calls.h"

namespace zovix {

// The largest page width or depth taken from a setting or a terminal.
inline constexpr int kMaxPageSize = 32'767;

// What a terminal reports (0 when it reports nothing).
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The size of the terminal on fd, each side at most kMaxPageSize; zeros
// when fd is no terminal or reports nothing.
TerminalSize ReadTerminalSize(OsCalls& os, int fd);

class WindowSize {
 public:
  // follow: fd is a terminal whose changes are to be followed.
  WindowSize(OsCalls& os, int fd, bool follow);
  ~WindowSize();
  WindowSize(const WindowSize&) = delete;
  WindowSize& operator=(const WindowSize&) = delete;

  // True once after each change of the window since the last call. Asked
  // before every row: one relaxed load while nothing changed.
  bool TakeChange() {
    return following_ && changed_.load(std::memory_order_relaxed) &&
           changed_.exchange(false, std::memory_order_relaxed);
  }
  TerminalSize Read() const { return ReadTerminalSize(os_, fd_); }

 private:
  OsCalls& os_;
  int fd_;
  bool following_ = false;
  struct sigaction previous_ {};
  // Set by the handler; lock-free, so the handler may touch it whatever
  // thread it runs on.
  static std::atomic<bool> changed_;
  static_assert(std::atomic<bool>::is_always_lock_free);
  static void OnChange(int);
};

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_WINDOW_SIZE_H_
