#include "host/files/os_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace zovix {
namespace {

// Largest single read request: Linux never transfers more than this in one
// call anyway, and it keeps the request within ssize_t on every platform.
constexpr int64_t kMaxReadRequest = 0x7ffff000;

// A path as the system wants it: NUL-terminated. A path that holds a NUL
// byte cannot name anything, so it is refused as a missing file.
bool ToCPath(std::string_view path, std::string& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  out.assign(path);
  return true;
}

void Fill(const struct stat& st, PathInfo& info) {
  info.mode = static_cast<uint32_t>(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
}

}  // namespace

OsFiles::OsFiles(OsCalls& os, ErrorSink& errors) : os_(os), errors_(errors) {}

OsFiles::~OsFiles() {
  for (int fd : open_) os_.Close(fd);
}

int OsFiles::Fail(int code) {
  error_code_ = code;
  return -1;
}

int OsFiles::PathStatus(std::string_view path, PathInfo& info) {
  std::string c_path;
  if (!ToCPath(path, c_path)) return Fail(ENOENT);
  struct stat st{};
  if (os_.Stat(c_path.c_str(), &st) != 0) return Fail(errno);
  Fill(st, info);
  return 0;
}

int OsFiles::LinkStatus(std::string_view path, PathInfo& info) {
  std::string c_path;
  if (!ToCPath(path, c_path)) return Fail(ENOENT);
  struct stat st{};
  if (os_.Lstat(c_path.c_str(), &st) != 0) return Fail(errno);
  Fill(st, info);
  return 0;
}

int OsFiles::OpenForReading(std::string_view path) {
  std::string c_path;
  if (!ToCPath(path, c_path)) return Fail(ENOENT);
  // Non-blocking so that a FIFO (or a device) put in place of the file
  // since its status was read cannot hold the open; no controlling terminal
  // so that opening a terminal device cannot take it over.
  const int fd = os_.Open(c_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  // A regular file reads as usual; anything else stays non-blocking, so a
  // read from it returns at once instead of waiting for a writer.
  struct stat st{};
  if (os_.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const int flags = os_.Fcntl(fd, F_GETFL, 0);
    if (flags >= 0) os_.Fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  open_.push_back(fd);
  return fd;
}

int64_t OsFiles::ReadBytes(int handle, char* buffer, int64_t count) {
  if (count < 0) return Fail(EINVAL);
  int64_t done = 0;
  while (done < count) {
    const int64_t want = std::min(count - done, kMaxReadRequest);
    const ssize_t got = os_.Read(handle, buffer + done, static_cast<size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (got == 0) {
      // End of file before count: not an error, so no earlier failure's
      // code may be reported for this shortfall.
      error_code_ = 0;
      break;
    }
    done += got;
  }
  return done;
}

int OsFiles::SeekToStart(int handle) {
  if (os_.Seek(handle, 0, SEEK_SET) < 0) return Fail(errno);
  return 0;
}

int OsFiles::CloseHandle(int handle) {
  auto it = std::find(open_.begin(), open_.end(), handle);
  if (it == open_.end()) return Fail(EBADF);
  open_.erase(it);
  // The descriptor is released even when close reports an error.
  if (os_.Close(handle) != 0 && errno != EINTR) return Fail(errno);
  return 0;
}

int OsFiles::OsErrorCode() { return error_code_; }

void OsFiles::SetOsErrorCode(int code) { error_code_ = code; }

void OsFiles::ReportOsError(std::string_view text) {
  std::string line(text);
  line += ": ";
  line += std::strerror(error_code_);
  errors_.ErrorLine(line);
}

}  // namespace zovix
