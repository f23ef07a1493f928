// ReclaimingCalls: the run's own operating-system calls, which get back the
// descriptors work ahead holds when they run out of them.
//
// Work ahead holds descriptors the one-thread run does not (the workers'
// files, folders listed ahead). When an open made on the run's own thread
// fails for want of descriptors (EMFILE, ENFILE) and a reclaimer is set,
// the reclaimer is called: it stops the work ahead and closes what it
// holds, and gives whether it freed anything; the open is then made once
// more. So the run's own calls fail for want of descriptors exactly when
// the one-thread run's would. A worker's calls never reclaim: work done
// ahead that runs out is handed back to the run instead.
#ifndef ZOVIX_HOST_PARALLEL_RECLAIMING_CALLS_H_
#define ZOVIX_HOST_PARALLEL_RECLAIMING_CALLS_H_

#include <functional>
#include <thread>
#include <utility>

#include "host/os_calls.h"

namespace zovix {

class ReclaimingCalls final : public OsCalls {
 public:
  explicit ReclaimingCalls(OsCalls& os) : os_(os) {}

  // Calls made on the calling thread reclaim with reclaim from now on
  // (empty: none do).
  void SetReclaimer(std::function<bool()> reclaim) {
    reclaim_ = std::move(reclaim);
    owner_ = std::this_thread::get_id();
  }

  int Open(const char* path, int flags, mode_t mode = 0) override;
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode = 0) override;
  DIR* OpenDir(const char* path) override;

  int Stat(const char* path, struct stat* info) override { return os_.Stat(path, info); }
  int Lstat(const char* path, struct stat* info) override { return os_.Lstat(path, info); }
  int StatAt(int dir_fd, const char* path, struct stat* info, int flags) override {
    return os_.StatAt(dir_fd, path, info, flags);
  }
  ssize_t Read(int fd, void* buffer, size_t count) override { return os_.Read(fd, buffer, count); }
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    return os_.Pread(fd, buffer, count, offset);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return os_.Write(fd, buffer, count);
  }
  off_t Seek(int fd, off_t offset, int whence) override { return os_.Seek(fd, offset, whence); }
  int Fstat(int fd, struct stat* info) override { return os_.Fstat(fd, info); }
  int Fcntl(int fd, int command, int argument) override { return os_.Fcntl(fd, command, argument); }
  int Close(int fd) override { return os_.Close(fd); }
  DIR* OpenDirFd(int fd) override { return os_.OpenDirFd(fd); }
  struct dirent* ReadDir(DIR* dir) override {
    return os_.ReadDir(dir);
  }
  int CloseDir(DIR* dir) override { return os_.CloseDir(dir); }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return os_.Pwrite(fd, buffer, count, offset);
  }
  int Fdatasync(int fd) override { return os_.Fdatasync(fd); }
  int Fsync(int fd) override { return os_.Fsync(fd); }
  int Ftruncate(int fd, off_t length) override { return os_.Ftruncate(fd, length); }
  int Flock(int fd, int operation) override { return os_.Flock(fd, operation); }
  int Link(const char* from, const char* to) override { return os_.Link(from, to); }
  int Unlink(const char* path) override { return os_.Unlink(path); }
  int IsTerminal(int fd) override { return os_.IsTerminal(fd); }
  int TerminalSize(int fd, struct winsize* size) override { return os_.TerminalSize(fd, size); }
  int GetTerminalModes(int fd, struct termios* modes) override {
    return os_.GetTerminalModes(fd, modes);
  }
  int SetTerminalModes(int fd, int when, const struct termios* modes) override {
    return os_.SetTerminalModes(fd, when, modes);
  }
  int Pipe(int fds[2], int flags) override { return os_.Pipe(fds, flags); }
  pid_t Spawn(const char* path, char* const argv[], int in_fd, int out_fd, int err_fd) override {
    return os_.Spawn(path, argv, in_fd, out_fd, err_fd);
  }
  pid_t WaitPid(pid_t pid, int* status, int options) override {
    return os_.WaitPid(pid, status, options);
  }
  int MakeTemp(char* name_template, int flags) override {
    return os_.MakeTemp(name_template, flags);
  }
  int Access(const char* path, int mode) override { return os_.Access(path, mode); }
  int SignalAction(int signal_number, const struct sigaction* action,
                   struct sigaction* previous) override {
    return os_.SignalAction(signal_number, action, previous);
  }
  int ResourceLimit(int resource, struct rlimit* limit) override {
    return os_.ResourceLimit(resource, limit);
  }
  bool SafeAcrossThreads() const override { return os_.SafeAcrossThreads(); }

 private:
  // Whether a call that failed with errno may be made once more: it ran out
  // of descriptors on the owner's thread and the reclaimer freed some.
  bool Reclaimed();

  OsCalls& os_;
  std::function<bool()> reclaim_;
  std::thread::id owner_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_RECLAIMING_CALLS_H_
