// A buffered writer on one file descriptor (standard output).
//
// Bytes collect in one large buffer and go out in a single write when it is
// full or when the owner flushes (before a standard-error line, before a
// keyboard read, at the end). A failed write is remembered: from then on
// the stream drops everything and reports the failure until the run ends,
// so a closed pipe or a full disk costs one error, not one per line.
// Writes go through OsCalls; EINTR and short writes are retried.
#ifndef ZOVIX_HOST_OUTPUT_OUT_STREAM_H_
#define ZOVIX_HOST_OUTPUT_OUT_STREAM_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "host/os_calls.h"

namespace zovix {

class OutStream {
 public:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  OutStream(OsCalls& os, int fd);
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  void Append(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may carry no data pointer
    if (bytes.size() <= kBufferBytes - used_) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    AppendSlow(bytes);
  }
  void Append(char c) {
    if (used_ == kBufferBytes) Flush();
    buffer_[used_++] = c;
  }

  // Writes out what is buffered. False once any write has failed.
  bool Flush();

  bool failed() const { return error_code_ != 0; }
  // errno of the failed write (EPIPE for a closed pipe), 0 while all is well.
  int error_code() const { return error_code_; }
  int fd() const { return fd_; }

 private:
  void AppendSlow(std::string_view bytes);
  bool WriteAll(const char* data, std::size_t size);

  OsCalls& os_;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int error_code_ = 0;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_OUT_STREAM_H_
