// The operating-system calls the host makes, behind one interface.
//
// The host and zvx never call the C library's file functions directly:
// they go through an OsCalls, so that a test can make any call fail (or
// return short, or be interrupted) and watch what they and the command do.
// RealOsCalls passes each call straight to the system; ForwardingOsCalls
// passes it on to another OsCalls, for a layer that changes a few. Every
// method keeps the system's contract: -1 (or nullptr) with errno set on
// failure.
#ifndef ZOVIX_HOST_OS_CALLS_H_
#define ZOVIX_HOST_OS_CALLS_H_

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace zovix {

class OsCalls {
 public:
  OsCalls() = default;
  virtual ~OsCalls() = default;
  // A layer is used where it is made, never copied.
  OsCalls(const OsCalls&) = delete;
  OsCalls& operator=(const OsCalls&) = delete;

  virtual int Stat(const char* path, struct stat* info) = 0;
  virtual int Lstat(const char* path, struct stat* info) = 0;
  virtual int Open(const char* path, int flags, mode_t mode = 0) = 0;
  // path relative to the folder open as dir_fd (or AT_FDCWD): fstatat and
  // openat.
  virtual int StatAt(int dir_fd, const char* path, struct stat* info, int flags) = 0;
  virtual int OpenAt(int dir_fd, const char* path, int flags, mode_t mode = 0) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t count) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;
  virtual int Fstat(int fd, struct stat* info) = 0;
  virtual int Fcntl(int fd, int command, int argument) = 0;
  virtual int Close(int fd) = 0;
  virtual DIR* OpenDir(const char* path) = 0;
  // A listing of the folder open as fd, which the DIR then owns (fdopendir).
  virtual DIR* OpenDirFd(int fd) = 0;
  // nullptr at the end with errno unchanged, or nullptr with errno set.
  virtual struct dirent* ReadDir(DIR* dir) = 0;
  virtual int CloseDir(DIR* dir) = 0;
  // The writes, syncs and locks of the hashed-file store.
  virtual ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) = 0;
  virtual int Fdatasync(int fd) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
  virtual int Flock(int fd, int operation) = 0;
  // A byte-range lock on an open file: fcntl with F_OFD_SETLK, F_OFD_GETLK
  // (or another lock command) and its struct flock.
  virtual int RangeLock(int fd, int command, struct flock* lock) = 0;
  virtual int Link(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  // The folder work of zvx's export: mkdir, renameat, unlinkat (flags 0 or
  // AT_REMOVEDIR) and fchmod.
  virtual int MakeDir(const char* path, mode_t mode) = 0;
  virtual int RenameAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to) = 0;
  virtual int UnlinkAt(int dir_fd, const char* path, int flags) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;

  // The terminal: whether fd is one (1, else 0 with errno set), its size
  // (TIOCGWINSZ), and its modes.
  virtual int IsTerminal(int fd) = 0;
  virtual int TerminalSize(int fd, struct winsize* size) = 0;
  virtual int GetTerminalModes(int fd, struct termios* modes) = 0;
  virtual int SetTerminalModes(int fd, int when, const struct termios* modes) = 0;

  // Processes and temporary files, for handing over a print job: a pipe
  // (pipe2), a program started with the given descriptors as its standard
  // input, output and error and SIGPIPE at its default action (the pid, or
  // -1 with errno set; argv ends with nullptr), waiting for it (waitpid), a
  // new file from a name ending in XXXXXX (mkostemp), and whether a path
  // may be used in a mode (access).
  virtual int Pipe(int fds[2], int flags) = 0;
  virtual pid_t Spawn(const char* path, char* const argv[], int in_fd, int out_fd, int err_fd) = 0;
  virtual pid_t WaitPid(pid_t pid, int* status, int options) = 0;
  virtual int MakeTemp(char* name_template, int flags) = 0;
  virtual int Access(const char* path, int mode) = 0;

  // Signal dispositions (sigaction) and the process's resource limits
  // (getrlimit). A signal handler cannot reach an OsCalls: the handlers of
  // single keys call the system themselves.
  virtual int SignalAction(int signal_number, const struct sigaction* action,
                           struct sigaction* previous) = 0;
  virtual int ResourceLimit(int resource, struct rlimit* limit) = 0;

  // Whether the calls may come from several threads at once. A run works
  // ahead on worker threads only over calls that allow it; an injecting
  // layer of a test, which counts and orders the calls, does not.
  virtual bool SafeAcrossThreads() const { return false; }
};

// The real system calls. A layer that changes some of them derives from
// ForwardingOsCalls, never from this class.
class RealOsCalls final : public OsCalls {
 public:
  int Stat(const char* path, struct stat* info) override;
  int Lstat(const char* path, struct stat* info) override;
  int Open(const char* path, int flags, mode_t mode = 0) override;
  int StatAt(int dir_fd, const char* path, struct stat* info, int flags) override;
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode = 0) override;
  ssize_t Read(int fd, void* buffer, size_t count) override;
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override;
  ssize_t Write(int fd, const void* buffer, size_t count) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Fstat(int fd, struct stat* info) override;
  int Fcntl(int fd, int command, int argument) override;
  int Close(int fd) override;
  DIR* OpenDir(const char* path) override;
  DIR* OpenDirFd(int fd) override;
  struct dirent* ReadDir(DIR* dir) override;
  int CloseDir(DIR* dir) override;
  int IsTerminal(int fd) override;
  int TerminalSize(int fd, struct winsize* size) override;
  int GetTerminalModes(int fd, struct termios* modes) override;
  int SetTerminalModes(int fd, int when, const struct termios* modes) override;
  int Pipe(int fds[2], int flags) override;
  pid_t Spawn(const char* path, char* const argv[], int in_fd, int out_fd, int err_fd) override;
  pid_t WaitPid(pid_t pid, int* status, int options) override;
  int MakeTemp(char* name_template, int flags) override;
  int Access(const char* path, int mode) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override;
  int Fdatasync(int fd) override;
  int Fsync(int fd) override;
  int Ftruncate(int fd, off_t length) override;
  int Flock(int fd, int operation) override;
  int RangeLock(int fd, int command, struct flock* lock) override;
  int Link(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int MakeDir(const char* path, mode_t mode) override;
  int RenameAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to) override;
  int UnlinkAt(int dir_fd, const char* path, int flags) override;
  int Fchmod(int fd, mode_t mode) override;
  int SignalAction(int signal_number, const struct sigaction* action,
                   struct sigaction* previous) override;
  int ResourceLimit(int resource, struct rlimit* limit) override;
  bool SafeAcrossThreads() const override { return true; }

  // The one shared instance, used when a run is given no OsCalls.
  static RealOsCalls& Instance();
};

// Passes every call on to another OsCalls (the real calls unless told
// otherwise). A layer that changes a few calls (a test that injects a
// failure or counts calls, the run's opens that reclaim descriptors)
// derives from it and overrides only those; ForwardingOsCalls::Open(...)
// in an override of Open makes the call it stands in for.
class ForwardingOsCalls : public OsCalls {
 public:
  explicit ForwardingOsCalls(OsCalls& target = RealOsCalls::Instance()) : target_(target) {}

  OsCalls& target() const { return target_; }

  int Stat(const char* path, struct stat* info) override { return target_.Stat(path, info); }
  int Lstat(const char* path, struct stat* info) override { return target_.Lstat(path, info); }
  int Open(const char* path, int flags, mode_t mode = 0) override {
    return target_.Open(path, flags, mode);
  }
  int StatAt(int dir_fd, const char* path, struct stat* info, int flags) override {
    return target_.StatAt(dir_fd, path, info, flags);
  }
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode = 0) override {
    return target_.OpenAt(dir_fd, path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    return target_.Read(fd, buffer, count);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    return target_.Pread(fd, buffer, count, offset);
  }
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return target_.Write(fd, buffer, count);
  }
  off_t Seek(int fd, off_t offset, int whence) override { return target_.Seek(fd, offset, whence); }
  int Fstat(int fd, struct stat* info) override { return target_.Fstat(fd, info); }
  int Fcntl(int fd, int command, int argument) override {
    return target_.Fcntl(fd, command, argument);
  }
  int Close(int fd) override { return target_.Close(fd); }
  DIR* OpenDir(const char* path) override { return target_.OpenDir(path); }
  DIR* OpenDirFd(int fd) override { return target_.OpenDirFd(fd); }
  struct dirent* ReadDir(DIR* dir) override {
    return target_.ReadDir(dir);
  }
  int CloseDir(DIR* dir) override { return target_.CloseDir(dir); }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return target_.Pwrite(fd, buffer, count, offset);
  }
  int Fdatasync(int fd) override { return target_.Fdatasync(fd); }
  int Fsync(int fd) override { return target_.Fsync(fd); }
  int Ftruncate(int fd, off_t length) override { return target_.Ftruncate(fd, length); }
  int Flock(int fd, int operation) override { return target_.Flock(fd, operation); }
  int RangeLock(int fd, int command, struct flock* lock) override {
    return target_.RangeLock(fd, command, lock);
  }
  int Link(const char* from, const char* to) override { return target_.Link(from, to); }
  int Unlink(const char* path) override { return target_.Unlink(path); }
  int MakeDir(const char* path, mode_t mode) override { return target_.MakeDir(path, mode); }
  int RenameAt(int from_dir_fd, const char* from, int to_dir_fd, const char* to) override {
    return target_.RenameAt(from_dir_fd, from, to_dir_fd, to);
  }
  int UnlinkAt(int dir_fd, const char* path, int flags) override {
    return target_.UnlinkAt(dir_fd, path, flags);
  }
  int Fchmod(int fd, mode_t mode) override { return target_.Fchmod(fd, mode); }
  int IsTerminal(int fd) override { return target_.IsTerminal(fd); }
  int TerminalSize(int fd, struct winsize* size) override { return target_.TerminalSize(fd, size); }
  int GetTerminalModes(int fd, struct termios* modes) override {
    return target_.GetTerminalModes(fd, modes);
  }
  int SetTerminalModes(int fd, int when, const struct termios* modes) override {
    return target_.SetTerminalModes(fd, when, modes);
  }
  int Pipe(int fds[2], int flags) override { return target_.Pipe(fds, flags); }
  pid_t Spawn(const char* path, char* const argv[], int in_fd, int out_fd, int err_fd) override {
    return target_.Spawn(path, argv, in_fd, out_fd, err_fd);
  }
  pid_t WaitPid(pid_t pid, int* status, int options) override {
    return target_.WaitPid(pid, status, options);
  }
  int MakeTemp(char* name_template, int flags) override {
    return target_.MakeTemp(name_template, flags);
  }
  int Access(const char* path, int mode) override { return target_.Access(path, mode); }
  int SignalAction(int signal_number, const struct sigaction* action,
                   struct sigaction* previous) override {
    return target_.SignalAction(signal_number, action, previous);
  }
  int ResourceLimit(int resource, struct rlimit* limit) override {
    return target_.ResourceLimit(resource, limit);
  }
  // A layer is taken as unsafe across threads (it may count and order the
  // calls) unless it says otherwise.
  bool SafeAcrossThreads() const override { return false; }

 private:
  OsCalls& target_;
};

// Whole reads and writes over the calls, with one convention: a call that
// a signal interrupts (EINTR) is made again, a short one goes on from where
// it stopped, and a failure gives -1 (or false) with errno set. A write
// that takes nothing of what is left fails with ENOSPC (the device has no
// room for it) rather than trying for ever.

// One read of at most count bytes: the bytes read, 0 at the end, -1.
ssize_t ReadRetrying(OsCalls& os, int fd, void* buffer, size_t count);
// Reads until count bytes are in or the input ends: the bytes read (fewer
// than count only at the end), or -1.
ssize_t ReadFully(OsCalls& os, int fd, void* buffer, size_t count);
// Writes all size bytes at fd's position, or at offset with pwrite.
bool WriteFully(OsCalls& os, int fd, const void* data, size_t size);
bool PwriteFully(OsCalls& os, int fd, const void* data, size_t size, off_t offset);

}  // namespace zovix

#endif  // ZOVIX_HOST_OS_CALLS_H_
