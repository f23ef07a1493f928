#include "host/core/keyboard.h"

#include <algorithm>
#include <cerrno>

#include "host/core/single_keys.h"

namespace zovix {

Keyboard::FillResult Keyboard::Fill(bool report_interrupt) {
  if (at_end_) return FillResult::kEnd;
  // A block as large as typed input from a file or a pipe needs to take
  // few reads (a terminal gives a line per read whatever is asked).
  constexpr std::size_t kBlock = 64 * 1024;
  // At the bound one byte more tells an input that ends there from one
  // that goes on.
  const std::size_t want =
      read_ >= kMaxKeyboardBytes ? 1 : std::min(kBlock, kMaxKeyboardBytes - read_);
  pending_.erase(0, start_);  // once per block read
  start_ = 0;
  const std::size_t kept = pending_.size();
  pending_.resize(kept + want);
  ssize_t n = 0;
  for (;;) {
    n = os_.Read(fd_, pending_.data() + kept, want);
    if (n >= 0 || errno != EINTR) break;
    if (report_interrupt) {
      pending_.resize(kept);
      return FillResult::kInterrupted;
    }
  }
  pending_.resize(kept + (n > 0 && read_ < kMaxKeyboardBytes ? static_cast<std::size_t>(n) : 0));
  if (n <= 0) {
    at_end_ = true;  // end of input, or unreadable: both end the input
    return FillResult::kEnd;
  }
  if (read_ >= kMaxKeyboardBytes) {
    over_limit_ = true;
    at_end_ = true;
    return FillResult::kEnd;
  }
  read_ += static_cast<std::size_t>(n);
  return FillResult::kRead;
}

bool Keyboard::LineReady() const { return pending_.find('\n', start_) != std::string::npos; }

bool Keyboard::ReadLine(std::string& line) {
  line.clear();
  unterminated_ = false;
  std::size_t scanned = start_;
  for (;;) {
    const std::size_t end = pending_.find('\n', scanned);
    if (end != std::string::npos) {
      line.assign(pending_, start_, end - start_);
      start_ = end + 1;
      return true;
    }
    scanned = pending_.size() - start_;  // Fill moves the unread bytes to the front
    if (Fill() != FillResult::kRead) break;
  }
  if (over_limit_) {
    pending_.clear();  // a cut line is no line
    start_ = 0;
    return false;
  }
  unterminated_ = true;
  if (start_ == pending_.size()) return false;
  line.assign(pending_, start_, std::string::npos);  // a last line without its line feed
  pending_.clear();
  start_ = 0;
  return true;
}

char Keyboard::ReadKeyOf(std::string_view keys, const std::function<bool()>& show_prompt,
                         int clear_fd, std::string_view clear) {
  SingleKeys single(os_, fd_, clear_fd, clear);
  if (!show_prompt()) return '\0';
  for (;;) {
    if (start_ == pending_.size()) {
      const FillResult got = Fill(true);
      if (got == FillResult::kEnd) return '\0';
      if (got == FillResult::kInterrupted) {
        if (single.TakeContinued() && !show_prompt()) return '\0';
        continue;
      }
    }
    const char key = pending_[start_++];
    if (key != '\0' && keys.find(key) != std::string_view::npos) return key;
  }
}

}  // namespace zovix
