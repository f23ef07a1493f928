/*
 * Hands system requests to the C library and builds whole-buffer reads and writes on top of them.
 * The single-call methods return a short count or an EINTR just as the system gave it; Spawn does
 * more, as it prepares file actions and attributes and converts the error. The free functions at
 * the end take an OsCalls reference, so their retry loops run over the real calls and over a layer
 * alike, and they rely on errno holding the reason when a call returns -1.
 */
#include "host/os_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// POSIX leaves this declaration to the program; Spawn hands it on, so the child starts with the
// environment this process has at that moment.
extern char** environ;

namespace zovix {

int RealOsCalls::Stat(const char* path, struct stat* info) { return ::stat(path, info); }
int RealOsCalls::Lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
int RealOsCalls::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int RealOsCalls::StatAt(int dir_fd, const char* path, struct stat* info, int flags) {
  return ::fstatat(dir_fd, path, info, flags);
}
int RealOsCalls::OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}
ssize_t RealOsCalls::Read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t RealOsCalls::Pread(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t RealOsCalls::Write(int fd, const void* buffer, size_t count) {
  return ::write(fd, buffer, count);
}
off_t RealOsCalls::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int RealOsCalls::Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int RealOsCalls::Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int RealOsCalls::Close(int fd) { return ::close(fd); }
DIR* RealOsCalls::OpenDir(const char* path) { return ::opendir(path); }
DIR* RealOsCalls::OpenDirFd(int fd) { return ::fdopendir(fd); }
struct dirent* RealOsCalls::ReadDir(DIR* dir) {
  return ::readdir(dir);
}
int RealOsCalls::CloseDir(DIR* dir) { return ::closedir(dir); }
int RealOsCalls::IsTerminal(int fd) { return ::isatty(fd); }
int RealOsCalls::TerminalSize(int fd, struct winsize* size) {
  return ::ioctl(fd, TIOCGWINSZ, size);
}
int RealOsCalls::GetTerminalModes(int fd, struct termios* modes) { return ::tcgetattr(fd, modes); }
int RealOsCalls::SetTerminalModes(int fd, int when, const struct termios* modes) {
  return ::tcsetattr(fd, when, modes);
}
ssize_t RealOsCalls::Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int RealOsCalls::Fdatasync(int fd) { return ::fdatasync(fd); }
int RealOsCalls::Fsync(int fd) { return ::fsync(fd); }
int RealOsCalls::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int RealOsCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }
int RealOsCalls::RangeLock(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}
int RealOsCalls::Link(const char* from, const char* to) { return ::link(from, to); }
int RealOsCalls::Unlink(const char* path) { return ::unlink(path); }
int RealOsCalls::MakeDir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int RealOsCalls::RenameAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to) {
  return ::renameat(from_dir_fd, from, to_dir_fd, to);
}
int RealOsCalls::UnlinkAt(int dir_fd, const char* path, int flags) {
  return ::unlinkat(dir_fd, path, flags);
}
int RealOsCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int RealOsCalls::Pipe(int fds[2], int flags) { return ::pipe2(fds, flags); }

pid_t RealOsCalls::Spawn(const char* path, char* const argv[], int in_fd, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in the order added, and each one replaces its target: with in_fd 5
  // and out_fd 0, descriptor 0 is already a copy of 5 when it is copied to 1.
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // The host ignores SIGPIPE while it runs; the program gets the usual
  // behaviour back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag the signal set above has no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself instead of -1; it goes into errno after both
  // destroy calls, so they can't overwrite it.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

pid_t RealOsCalls::WaitPid(pid_t pid, int* status, int options) {
  return ::waitpid(pid, status, options);
}
// mkostemp writes the chosen name over the XXXXXX, so name_template must be a writable buffer,
// from which the caller can then read the name.
int RealOsCalls::MakeTemp(char* name_template, int flags) {
  return ::mkostemp(name_template, flags);
}
int RealOsCalls::Access(const char* path, int mode) { return ::access(path, mode); }
int RealOsCalls::SignalAction(int signal_number, const struct sigaction* action,
                              struct sigaction* previous) {
  return ::sigaction(signal_number, action, previous);
}
int RealOsCalls::ResourceLimit(int resource, struct rlimit* limit) {
  return ::getrlimit(resource, limit);
}

RealOsCalls& RealOsCalls::Instance() {
  static RealOsCalls calls;
  return calls;
}

namespace {

// The most one call is asked to move: a larger count is not a valid ssize_t
// result, and the system moves at most about 2 GiB per call anyway.
constexpr size_t kMostPerCall = size_t{1} << 30;

// Writes all size bytes through one call, which write_some makes for the
// bytes at the given position of data.
template <typename WriteSome>
bool WriteAllThrough(const char* data, size_t size, WriteSome write_some) {
  size_t done = 0;
  while (done < size) {
    // The position goes along for positioned writes; a plain write ignores it. The cap splits 2.5
    // GiB into 1 GiB, 1 GiB and 0.5 GiB when no call falls short.
    const ssize_t n = write_some(data + done, std::min(size - done, kMostPerCall), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // At least 1 byte was asked for here, so 0 means no progress; errno is set by hand because a
    // call that returns 0 reports no error of its own.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A short read is returned as it is, and a count above 1 GiB never comes back whole; ReadFully
// loops over this for the rest.
ssize_t ReadRetrying(OsCalls& os, int fd, void* buffer, size_t count) {
  for (;;) {
    const ssize_t n = os.Read(fd, buffer, std::min(count, kMostPerCall));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// On an error the bytes already read stay in buffer but their number is lost, as -1 replaces it;
// the end of input gives the number so far, 0 if there was none.
ssize_t ReadFully(OsCalls& os, int fd, void* buffer, size_t count) {
  char* const bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ReadRetrying(os, fd, bytes + done, count - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// A size of 0 succeeds without a call. After a failure part of data may already be written, and
// how much isn't reported.
bool WriteFully(OsCalls& os, int fd, const void* data, size_t size) {
  return WriteAllThrough(
      static_cast<const char*>(data), size,
      [&](const char* from, size_t count, size_t) { return os.Write(fd, from, count); });
}

bool PwriteFully(OsCalls& os, int fd, const void* data, size_t size, off_t offset) {
  return WriteAllThrough(static_cast<const char*>(data), size,
                         [&](const char* from, size_t count, size_t done) {
                           // The offset moves with what is done: from offset 4096, once a first
                           // call has taken 1000 bytes, the next one writes at 5096.
                           return os.Pwrite(fd, from, count, offset + static_cast<off_t>(done));
                         });
}

}  // namespace zovix
