#include "host/files/os_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/files/read_to_end.h"

namespace zovix {
namespace {

// Largest single read request: Linux never transfers more than this in one
// call anyway, and it keeps the request within ssize_t on every platform.
constexpr int64_t kMaxReadRequest = 0x7ffff000;

// Read-ahead blocks kept for reuse, so that a walk of many files does not
// allocate one per file.
constexpr size_t kSpareBuffers = 4;

// Every open of a file to read. Non-blocking so that a FIFO (or a device)
// put in place of the file since its status was read cannot hold the
// open, and a read from it returns at once instead of waiting for a
// writer; a regular file reads the same either way. No controlling
// terminal, so that opening a terminal device cannot take it over.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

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
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

OsFiles::OsFiles(OsCalls& os, ErrorSink& errors, HeldFolders* shared_folders)
    : os_(os),
      errors_(errors),
      own_folders_(os),
      folders_(shared_folders != nullptr ? *shared_folders : own_folders_) {}

OsFiles::~OsFiles() {
  for (const Handle& h : open_) os_.Close(h.fd);
}

int OsFiles::Fail(int code) {
  error_code_ = code;
  if (code == EMFILE || code == ENFILE) short_of_descriptors_ = true;
  return -1;
}

void OsFiles::ResolveIn(std::string_view folder_path, int folder_fd) {
  resolve_folder_.assign(folder_path);
  resolve_fd_ = folder_fd;
  resolve_types_ = folder_fd >= 0 ? folders_.TypesOf(folder_fd) : nullptr;
}

ListedType OsFiles::ListedTypeOf(std::string_view path) const {
  HeldFolders::Place place{};
  if (resolve_fd_ >= 0 && HeldFolders::LocateIn(path, resolve_folder_, resolve_fd_, place)) {
    if (resolve_types_ == nullptr) return ListedType::kUnknown;
    return resolve_types_->Find(path.substr(static_cast<size_t>(place.name - path.data())));
  }
  return folders_.Listed(path);
}

HeldFolders::Place OsFiles::Locate(const std::string& c_path) const {
  HeldFolders::Place place{};
  if (resolve_fd_ >= 0 && HeldFolders::LocateIn(c_path, resolve_folder_, resolve_fd_, place)) {
    return place;
  }
  return folders_.Locate(c_path);
}

int OsFiles::StatusOf(std::string_view path, PathInfo& info, int flags) {
  std::string c_path;
  if (!ToCPath(path, c_path)) return Fail(ENOENT);
  const HeldFolders::Place place = Locate(c_path);
  struct stat st {};
  if (os_.StatAt(place.dir_fd, place.name, &st, flags) != 0) return Fail(errno);
  Fill(st, info);
  return 0;
}

int OsFiles::PathStatus(std::string_view path, PathInfo& info) { return StatusOf(path, info, 0); }

int OsFiles::LinkStatus(std::string_view path, PathInfo& info) {
  return StatusOf(path, info, AT_SYMLINK_NOFOLLOW);
}

int OsFiles::HeldFolderStatus(std::string_view path, PathInfo& info) {
  struct stat st {};
  if (folders_.StatusOf(path, &st) != 0) return Fail(errno);
  Fill(st, info);
  return 0;
}

int OsFiles::OpenForReading(std::string_view path, FinalLink final_link) {
  std::string c_path;
  if (!ToCPath(path, c_path)) return Fail(ENOENT);
  const HeldFolders::Place place = Locate(c_path);
  const int fd = final_link == FinalLink::kRefuse
                     ? os_.OpenAt(place.dir_fd, place.name, kReadFlags | O_NOFOLLOW)
                     : OpenThroughLink(place);
  if (fd < 0) return Fail(errno);
  Handle handle;
  handle.fd = fd;
  if (!spare_buffers_.empty()) {
    handle.ahead = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
  }
  open_.push_back(std::move(handle));
  return fd;
}

int OsFiles::OpenDuplicate(int fd) {
  const int copy = os_.Fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Fail(errno);
  Handle handle;
  handle.fd = copy;
  open_.push_back(std::move(handle));
  return copy;
}

// A link may be swapped for one to a FIFO between the status that said it
// leads to a regular file and the open: opening that FIFO, even without
// waiting, would let a writer waiting on it go on. So what the link leads
// to is first opened without reading rights (O_PATH, which opens nothing
// the file's driver sees), and only a regular file is opened for reading,
// through that descriptor's own entry in /proc/self/fd: it names the file
// already reached, and no link is resolved again. Anything else is handed
// back as it is, a descriptor whose status tells what it is and which reads
// nothing. Without /proc the path is opened again and kept only when it
// reaches the same file.
int OsFiles::OpenThroughLink(const HeldFolders::Place& place) {
  const int reached = os_.OpenAt(place.dir_fd, place.name, O_PATH | O_CLOEXEC);
  if (reached < 0) return -1;
  struct stat st {};
  if (os_.Fstat(reached, &st) != 0 || !S_ISREG(st.st_mode)) return reached;
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(reached);
  int fd = os_.Open(by_descriptor.c_str(), kReadFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = os_.OpenAt(place.dir_fd, place.name, kReadFlags);
    struct stat opened {};
    if (fd >= 0 &&
        (os_.Fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
      os_.Close(fd);
      return reached;
    }
  }
  const int code = errno;
  os_.Close(reached);
  errno = code;
  return fd;
}

int OsFiles::HandleStatus(int fd, PathInfo& info) {
  if (Find(fd) == nullptr) return Fail(EBADF);
  struct stat st {};
  if (os_.Fstat(fd, &st) != 0) return Fail(errno);
  Fill(st, info);
  return 0;
}

OsFiles::Handle* OsFiles::Find(int fd) {
  for (Handle& h : open_) {
    if (h.fd == fd) return &h;
  }
  return nullptr;
}

int64_t OsFiles::ReadFromSystem(Handle& h, char* buffer, int64_t count) {
  if (h.kernel_position != h.position) {
    if (os_.Seek(h.fd, static_cast<off_t>(h.position), SEEK_SET) < 0) return Fail(errno);
    h.kernel_position = h.position;
  }
  int64_t done = 0;
  while (done < count) {
    const int64_t want = std::min(count - done, kMaxReadRequest);
    const ssize_t got = ReadRetrying(os_, h.fd, buffer + done, static_cast<size_t>(want));
    if (got < 0) {
      h.kernel_position += done;
      h.position = h.kernel_position;
      return Fail(errno);
    }
    if (got == 0) break;
    done += got;
  }
  h.kernel_position += done;
  h.position = h.kernel_position;
  return done;
}

int64_t OsFiles::ReadBytes(int fd, char* buffer, int64_t count) {
  if (count < 0) return Fail(EINVAL);
  Handle* h = Find(fd);
  if (h == nullptr) return Fail(EBADF);
  // The first read of a file fills the read-ahead block from offset 0 with
  // one system read: the classifier's signature probe, its seek back and its
  // whole-file read then cost that one read for a file that fits the block.
  if (!h->ahead_filled && h->position == 0 && h->kernel_position == 0) {
    if (h->ahead.size() < kReadAhead) h->ahead.resize(kReadAhead);
    const ssize_t got = ReadRetrying(os_, fd, h->ahead.data(), kReadAhead);
    if (got < 0) return Fail(errno);
    h->ahead_filled = true;
    h->ahead_size = static_cast<size_t>(got);
    h->kernel_position = got;
  }
  int64_t done = 0;
  if (h->ahead_filled && h->position < static_cast<int64_t>(h->ahead_size)) {
    const int64_t from_block = std::min(count, static_cast<int64_t>(h->ahead_size) - h->position);
    std::memcpy(buffer, h->ahead.data() + h->position, static_cast<size_t>(from_block));
    h->position += from_block;
    done = from_block;
  }
  // Past the block the rest comes from the system, straight into the
  // caller's buffer (a file shorter than the block ends with a read of 0).
  if (done < count) {
    const int64_t got = ReadFromSystem(*h, buffer + done, count - done);
    if (got < 0) return -1;
    done += got;
  }
  // End of file before count is no error, so no earlier failure's code may
  // be reported for the shortfall.
  if (done < count) error_code_ = 0;
  return done;
}

int OsFiles::SeekToStart(int fd) {
  Handle* h = Find(fd);
  if (h == nullptr) return Fail(EBADF);
  // The read-ahead block holds the start of the file: going back to it
  // needs no system call until a read goes past the block.
  h->position = 0;
  if (!h->ahead_filled) {
    if (os_.Seek(fd, 0, SEEK_SET) < 0) return Fail(errno);
    h->kernel_position = 0;
  }
  return 0;
}

int OsFiles::CloseHandle(int fd) {
  auto it = std::find_if(open_.begin(), open_.end(), [fd](const Handle& h) { return h.fd == fd; });
  if (it == open_.end()) return Fail(EBADF);
  if (spare_buffers_.size() < kSpareBuffers) spare_buffers_.push_back(std::move(it->ahead));
  open_.erase(it);
  // The descriptor is released even when close reports an error.
  if (os_.Close(fd) != 0 && errno != EINTR) return Fail(errno);
  return 0;
}

int OsFiles::OsErrorCode() { return error_code_; }

void OsFiles::SetOsErrorCode(int code) { error_code_ = code; }

void OsFiles::ReportOsError(std::string_view text) {
  // As perror: an empty text gives the message alone.
  std::string line(text);
  if (!line.empty()) line += ": ";
  line += std::strerror(error_code_);
  errors_.ErrorLine(line);
}

}  // namespace zovix
