/*
 * Reads the terminal's size and holds a SIGWINCH handler for an object's lifetime. The handler
 * raises a static flag, which TakeChange clears before the caller reads the size again.
 */
#include "host/output/window_size.h"

#include <algorithm>

namespace zovix {

std::atomic<bool> WindowSize::changed_{false};

void WindowSize::OnChange(int) { changed_.store(true, std::memory_order_relaxed); }

TerminalSize ReadTerminalSize(OsCalls& os, int fd) {
  TerminalSize size;
  struct winsize ws {};
  if (os.TerminalSize(fd, &ws) == 0) {
    size.columns = std::min<int>(ws.ws_col, kMaxPageSize);
    size.rows = std::min<int>(ws.ws_row, kMaxPageSize);
  }
  return size;
}

WindowSize::WindowSize(OsCalls& os, int fd, bool follow) : os_(os), fd_(fd) {
  if (!follow) return;
  struct sigaction current {};
  if (os_.SignalAction(SIGWINCH, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = OnChange;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on through a resize.
  action.sa_flags = SA_RESTART;
  // Cleared before the handler is installed, so that a resize just afterwards is not wiped out.
  changed_.store(false, std::memory_order_relaxed);
  following_ = os_.SignalAction(SIGWINCH, &action, &previous_) == 0;
}

WindowSize::~WindowSize() {
  // Only an object that installed the handler puts the earlier one back.
  if (following_) os_.SignalAction(SIGWINCH, &previous_, nullptr);
}

}  // namespace zovix
