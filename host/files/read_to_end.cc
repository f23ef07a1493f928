/*
 * Retries a read only after EINTR; short counts, zero and other errors return unchanged.
 */
#include "host/files/read_to_end.h"

#include <cerrno>

namespace zovix {

ssize_t ReadRetrying(OsCalls& os, int fd, char* buffer, size_t count) {
  for (;;) {
    const ssize_t n = os.Read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace zovix
