/*
 * Each open is passed on once, and a success or a failure that Reclaimed turns down is returned at
 * once; otherwise the second attempt's result stands, even if it fails too.
 */
#include "host/parallel/reclaiming_calls.h"

#include <cerrno>

namespace zovix {

bool ReclaimingCalls::Reclaimed() {
  // Read before the reclaimer runs, since its own calls may change errno, and put back afterwards.
  const int code = errno;
  if ((code != EMFILE && code != ENFILE) || !reclaim_ || std::this_thread::get_id() != owner_) {
    return false;
  }
  const bool freed = reclaim_();
  errno = code;
  return freed;
}

int ReclaimingCalls::Open(const char* path, int flags, mode_t mode) {
  const int fd = ForwardingOsCalls::Open(path, flags, mode);
  if (fd >= 0 || !Reclaimed()) return fd;
  return ForwardingOsCalls::Open(path, flags, mode);
}

int ReclaimingCalls::OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  const int fd = ForwardingOsCalls::OpenAt(dir_fd, path, flags, mode);
  if (fd >= 0 || !Reclaimed()) return fd;
  return ForwardingOsCalls::OpenAt(dir_fd, path, flags, mode);
}

DIR* ReclaimingCalls::OpenDir(const char* path) {
  DIR* dir = ForwardingOsCalls::OpenDir(path);
  if (dir != nullptr || !Reclaimed()) return dir;
  return ForwardingOsCalls::OpenDir(path);
}

}  // namespace zovix
