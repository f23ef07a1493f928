#include "host/parallel/reclaiming_calls.h"

#include <cerrno>

namespace zovix {

bool ReclaimingCalls::Reclaimed() {
  const int code = errno;
  if ((code != EMFILE && code != ENFILE) || !reclaim_ || std::this_thread::get_id() != owner_) {
    return false;
  }
  const bool freed = reclaim_();
  errno = code;
  return freed;
}

int ReclaimingCalls::Open(const char* path, int flags, mode_t mode) {
  const int fd = os_.Open(path, flags, mode);
  if (fd >= 0 || !Reclaimed()) return fd;
  return os_.Open(path, flags, mode);
}

int ReclaimingCalls::OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  const int fd = os_.OpenAt(dir_fd, path, flags, mode);
  if (fd >= 0 || !Reclaimed()) return fd;
  return os_.OpenAt(dir_fd, path, flags, mode);
}

DIR* ReclaimingCalls::OpenDir(const char* path) {
  DIR* dir = os_.OpenDir(path);
  if (dir != nullptr || !Reclaimed()) return dir;
  return os_.OpenDir(path);
}

}  // namespace zovix
