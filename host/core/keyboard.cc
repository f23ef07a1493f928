#include "host/core/keyboard.h"

#include <cerrno>

namespace zovix {

bool Keyboard::ReadLine(std::string& line) {
  line.clear();
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t end = pending_.find('\n', scanned);
    if (end != std::string::npos) {
      line.assign(pending_, 0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    scanned = pending_.size();
    if (at_end_) break;
    char block[4096];
    const ssize_t n = os_.Read(fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      at_end_ = true;  // end of input, or unreadable: both end the input
      break;
    }
    pending_.append(block, static_cast<std::size_t>(n));
  }
  if (pending_.empty()) return false;
  line.swap(pending_);  // a last line without its line feed
  pending_.clear();
  return true;
}

}  // namespace zovix
