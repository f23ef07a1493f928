#include "tools/zvx/record_input.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "values/value_ops.h"

namespace zvx {
namespace {

// A pipe is read in pieces of at most this size, joined once at its end:
// the input is never copied whole into a larger buffer while it grows.
constexpr std::size_t kPieceBytes = std::size_t{1} << 24;
constexpr std::size_t kFirstPieceBytes = std::size_t{1} << 16;

InputResult ReadStream(zovix::OsCalls& os, int fd, uint64_t limit, std::string* bytes) {
  std::vector<std::string> pieces;
  uint64_t total = 0;
  std::size_t piece_bytes = kFirstPieceBytes;
  for (;;) {
    std::string piece(piece_bytes, '\0');
    const ssize_t n = zovix::ReadFully(os, fd, piece.data(), piece.size());
    if (n < 0) return InputResult::kFailed;
    piece.resize(static_cast<std::size_t>(n));
    total += static_cast<uint64_t>(n);
    if (total > limit) return InputResult::kTooLarge;
    const bool ended = static_cast<std::size_t>(n) < piece_bytes;
    pieces.push_back(std::move(piece));
    if (ended) break;
    piece_bytes = std::min(piece_bytes * 2, kPieceBytes);
  }
  if (pieces.size() == 1) {
    *bytes = std::move(pieces.front());
    return InputResult::kOk;
  }
  bytes->clear();
  bytes->reserve(static_cast<std::size_t>(total));
  for (std::string& piece : pieces) {
    bytes->append(piece);
    std::string().swap(piece);  // freed as it is joined
  }
  return InputResult::kOk;
}

}  // namespace

void TextToRecord(std::string* text) {
  if (!text->empty() && text->back() == '\n') text->pop_back();
  zovix::LineFeedsToMarks(text->data(), text->size());
}

bool IsStream(zovix::OsCalls& os, int fd) {
  struct stat st {};
  return os.Fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
}

StreamedRecord::StreamedRecord(zovix::OsCalls& os, int fd, uint64_t limit, bool raw)
    : os_(os), fd_(fd), limit_(limit), raw_(raw), buffer_(kPieceBytes / 16 + 1, '\0') {}

bool StreamedRecord::Refill() {
  for (;;) {
    const ssize_t n = zovix::ReadFully(os_, fd_, buffer_.data() + 1, buffer_.size() - 1);
    if (n < 0) {
      failed_ = true;
      return false;
    }
    // The end: a line feed still held back was the final one, dropped.
    if (n == 0) return false;
    at_ = 1;
    end_ = 1 + static_cast<size_t>(n);
    if (raw_) return true;
    if (held_line_feed_) {
      buffer_[0] = '\n';
      at_ = 0;
      held_line_feed_ = false;
    }
    if (buffer_[end_ - 1] == '\n') {
      held_line_feed_ = true;
      --end_;
    }
    zovix::LineFeedsToMarks(buffer_.data() + at_, end_ - at_);
    if (end_ > at_) return true;
  }
}

int64_t StreamedRecord::Next(char* out, size_t size) {
  if (failed_) return -1;
  if (at_ == end_ && !Refill()) return failed_ ? -1 : 0;
  const size_t n = std::min(size, end_ - at_);
  if (given_ + n > limit_) {
    failed_ = too_large_ = true;
    errno = EFBIG;
    return -1;
  }
  std::memcpy(out, buffer_.data() + at_, n);
  at_ += n;
  given_ += n;
  return static_cast<int64_t>(n);
}

InputResult ReadInput(zovix::OsCalls& os, int fd, uint64_t limit, std::string* bytes) {
  struct stat st {};
  if (os.Fstat(fd, &st) != 0) return InputResult::kFailed;
  if (!S_ISREG(st.st_mode)) return ReadStream(os, fd, limit, bytes);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > limit) return InputResult::kTooLarge;
  // One byte more than the size, to see a file that grew since the fstat.
  bytes->resize(static_cast<std::size_t>(size) + 1);
  const ssize_t n = zovix::ReadFully(os, fd, bytes->data(), bytes->size());
  if (n < 0) return InputResult::kFailed;
  bytes->resize(static_cast<std::size_t>(n));
  if (static_cast<uint64_t>(n) <= size) return InputResult::kOk;
  // It grew: read on from here, still bounded.
  std::string rest;
  const InputResult result = ReadStream(os, fd, limit - std::min<uint64_t>(limit, size + 1), &rest);
  if (result != InputResult::kOk) return result;
  bytes->append(rest);
  return static_cast<uint64_t>(bytes->size()) > limit ? InputResult::kTooLarge : InputResult::kOk;
}

int OpenRegularEntry(zovix::OsCalls& os, int dir_fd, const char* name) {
  const int fd = os.OpenAt(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  const bool known = os.Fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    // A failed fstat keeps its own reason: EINVAL would pass the entry over.
    const int error = known ? EINVAL : errno;
    os.Close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace zvx
