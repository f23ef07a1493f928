/*
 * Sends bytes out through WriteAll, which keeps the first error and refuses later writes; Flush
 * and AppendSlow both rely on it.
 */
#include "host/output/out_stream.h"

#include <cerrno>

namespace zovix {

OutStream::OutStream(OsCalls& os, int fd)
    : os_(os), fd_(fd), buffer_(std::make_unique<char[]>(kBufferBytes)) {}

bool OutStream::WriteAll(const char* data, std::size_t size) {
  if (error_code_ != 0) return false;
  if (!WriteFully(os_, fd_, data, size)) {
    error_code_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool OutStream::Flush() {
  const std::size_t used = used_;
  // Cleared before the write, so a failed one drops its bytes and leaves the buffer free for
  // Append.
  used_ = 0;
  if (used == 0) return error_code_ == 0;
  return WriteAll(buffer_.get(), used);
}

void OutStream::AppendSlow(std::string_view bytes) {
  // Goes first to keep the bytes in order.
  Flush();
  if (bytes.size() < kBufferBytes) {
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
  } else {
    WriteAll(bytes.data(), bytes.size());  // too big to be worth copying
  }
}

}  // namespace zovix
