// Reading a descriptor to its end into a buffer that grows as bytes come,
// over the seam's ReadRetrying (host/os_calls.h), so that an interrupted
// read is always tried again and no caller reads more than it asked for.
#ifndef ZOVIX_HOST_FILES_READ_TO_END_H_
#define ZOVIX_HOST_FILES_READ_TO_END_H_

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/os_calls.h"

namespace zovix {

enum class ReadEnd {
  kEnd,     // everything up to the end of the file was read
  kLimit,   // limit bytes were read; the end was not looked for
  kFailed,  // a read failed: errno says why; what came before it is kept
};

// Appends to out what fd gives from its position on, up to its end or up
// to limit bytes. expected_bytes (a regular file's size, say) lets the
// first read take it all; without it the buffer grows as bytes come.
// Bytes is a byte string with size, resize and data (std::string,
// ByteString).
template <typename Bytes>
ReadEnd ReadToEnd(OsCalls& os, int fd, Bytes& out, uint64_t limit, uint64_t expected_bytes = 0) {
  constexpr uint64_t kFirstBlock = 64 * 1024;
  const size_t start = out.size();
  uint64_t got = 0;
  // One byte past the expected size lets the read that sees the end fit.
  uint64_t room = std::min(limit, expected_bytes > 0 ? expected_bytes + 1 : kFirstBlock);
  for (;;) {
    if (got == limit) {
      out.resize(start + got);
      return ReadEnd::kLimit;
    }
    if (got == room) room = std::min(limit, std::max(room * 2, kFirstBlock));
    out.resize(start + static_cast<size_t>(room));
    const ssize_t n =
        ReadRetrying(os, fd, out.data() + start + got, static_cast<size_t>(room - got));
    if (n <= 0) {
      out.resize(start + static_cast<size_t>(got));
      return n == 0 ? ReadEnd::kEnd : ReadEnd::kFailed;
    }
    got += static_cast<uint64_t>(n);
  }
}

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_READ_TO_END_H_
