// zvx import and export: a folder of files to records and back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/hashed/hashed_file.h"
#include "tools/zvx/commands.h"
#include "tools/zvx/record_input.h"
#include "tools/zvx/store_access.h"
#include "values/dyn_array.h"
#include "values/value_ops.h"

namespace zvx {
namespace {

using zovix::DynArray;
using zovix::hashed::Reader;
using zovix::hashed::Status;
using zovix::hashed::Writer;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using OpenDir = std::unique_ptr<DIR, DirCloser>;

// Opens a folder for listing and for opening its entries relative to it,
// so that the folder cannot be swapped for another while it is worked on.
OpenDir OpenFolder(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  if (d == nullptr) close(fd);
  return OpenDir(d);
}

// A key that can be a file name in one folder, and nothing else.
bool SafeFileName(std::string_view key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string_view::npos &&
         key.find('\0') == std::string_view::npos;
}

const char* TypeName(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// Writes one exported file: the bytes go to a new temporary file of the
// folder (O_EXCL and O_NOFOLLOW: nothing planted there is opened), which
// then replaces the entry `name` by rename. An existing entry that is not a
// regular file is refused; the rename replaces a link itself, never what
// it points to, and a FIFO is never opened. "" on success, else why not.
class ExportFolder {
 public:
  explicit ExportFolder(int dir_fd) : dir_fd_(dir_fd) {}

  std::string Put(const std::string& name, std::string_view bytes, std::string_view tail) {
    struct stat st {};
    const bool exists = fstatat(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(st.st_mode)) return std::string("it is ") + TypeName(st.st_mode);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kMaxAttempts; ++attempt) {
      temp = ".zvx-export-" + std::to_string(getpid()) + "-" + std::to_string(next_temp_++);
      fd =
          openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return std::strerror(errno);
    bool ok = WriteAll(fd, bytes) && WriteAll(fd, tail);
    // A file replaced keeps its permissions.
    if (ok && exists) ok = fchmod(fd, st.st_mode & 07777) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok && renameat(dir_fd_, temp.c_str(), dir_fd_, name.c_str()) != 0) {
      ok = false;
      error = errno;
    }
    if (ok) return "";
    unlinkat(dir_fd_, temp.c_str(), 0);
    return std::strerror(error);
  }

 private:
  static constexpr int kMaxAttempts = 100;
  int dir_fd_;
  uint64_t next_temp_ = 0;
};

}  // namespace

int Import(const Context& c, const Name& name, const std::string& dir) {
  std::string path;
  if (!ResolveExisting(c, name, &path) || !ProbeHashed(c, path)) return kExitError;
  OpenDir folder = OpenFolder(dir);
  if (folder == nullptr) {
    c.console.Error("cannot open folder " + dir + ": " + std::strerror(errno));
    return kExitError;
  }
  const int dir_fd = dirfd(folder.get());
  struct File {
    std::string name;
    uint64_t place = 0;
  };
  std::vector<File> files;
  uint64_t bytes = 0;
  for (;;) {
    errno = 0;
    const struct dirent* e = readdir(folder.get());
    if (e == nullptr) {
      if (errno == 0) break;
      c.console.Error("cannot list folder " + dir + ": " + std::strerror(errno) +
                      "; nothing imported");
      return kExitError;
    }
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st {};
    if (fstatat(dir_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    // A file too large for a record is refused before anything is read.
    if (static_cast<uint64_t>(st.st_size) > InputLimit(c.record_limit, false)) {
      c.console.Error(dir + "/" + entry + " holds more than a record can hold (" +
                      std::to_string(c.record_limit) + " bytes); nothing imported");
      return kExitError;
    }
    files.push_back({entry});
    bytes += static_cast<uint64_t>(st.st_size) + entry.size();
  }
  std::unique_ptr<Writer> w;
  if (!OpenWriter(c, path, &w)) return kExitError;
  // One batch: all files or, on any failure, none. The file is grown once
  // for all of them and they go in in the store's order, so each group is
  // written once.
  Status s = w->Begin();
  if (s.ok()) s = w->Reserve(files.size(), bytes);
  if (!s.ok()) {
    c.console.Error(path + ": " + s.message() + "; nothing imported");
    return kExitError;
  }
  for (File& f : files) f.place = w->PlaceOf(f.name);
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return a.place != b.place ? a.place < b.place : a.name < b.name;
  });
  std::string content;
  for (const File& f : files) {
    const std::string file = dir + "/" + f.name;
    const int fd = OpenRegularEntry(dir_fd, f.name.c_str());
    if (fd < 0 && (errno == ELOOP || errno == EINVAL)) {
      continue;  // no longer a regular file: passed over, as the listing would
    }
    InputResult got = InputResult::kFailed;
    if (fd >= 0) {
      got = ReadInput(fd, InputLimit(c.record_limit, false), &content);
      const int error = errno;
      close(fd);
      errno = error;
    }
    if (got != InputResult::kOk) {
      const std::string why = got == InputResult::kTooLarge
                                  ? "it holds more than a record can hold (" +
                                        std::to_string(c.record_limit) + " bytes)"
                                  : std::string(std::strerror(errno));
      w->Rollback();
      c.console.Error("cannot read " + file + ": " + why + "; nothing imported");
      return kExitError;
    }
    TextToRecord(&content);
    s = w->Put(f.name, content);
    if (!s.ok()) {
      w->Rollback();
      c.console.Error(path + ": cannot write " + Quoted(f.name) + ": " + s.message() +
                      "; nothing imported");
      return kExitError;
    }
  }
  s = w->Commit();
  if (!s.ok()) {
    c.console.Error(path + ": " + s.message() + "; nothing imported");
    return kExitError;
  }
  return kExitOk;
}

int Export(const Context& c, const Name& name, const std::string& dir) {
  std::string path;
  std::unique_ptr<Reader> r;
  if (!OpenReader(c, name, &path, &r)) return kExitError;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    c.console.Error("cannot create folder " + dir + ": " + std::strerror(errno));
    return kExitError;
  }
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (dir_fd < 0) {
    c.console.Error("cannot open folder " + dir + ": " + std::strerror(errno));
    return kExitError;
  }
  ExportFolder out(dir_fd);
  int status = kExitOk;
  auto cursor = r->NewKeyCursor();
  DynArray key, record;
  for (bool done = false;;) {
    Status s = cursor->Next(&key, &done);
    if (done) break;
    if (!s.ok()) {
      c.console.Error(path + ": " + s.message());
      status = kExitError;
      continue;
    }
    const std::string k = key.str();
    if (!SafeFileName(k)) {
      // Such a name would be written outside the folder, or cannot be a name.
      c.console.Error("key " + Quoted(k) + " is not a safe file name; not exported");
      status = kExitError;
      continue;
    }
    s = r->Get(k, &record);
    if (!s.ok()) {
      c.console.Error(path + ": record " + Quoted(k) + ": " + s.message());
      status = kExitError;
      continue;
    }
    // Marks become line feeds where the record lies, and a final line feed
    // is added as the file is written: no copy of the record is made.
    std::replace(record.data(), record.data() + record.size(),
                 static_cast<char>(zovix::kAttributeMark), '\n');
    const std::string why = out.Put(k, record.view(), "\n");
    if (!why.empty()) {
      c.console.Error("cannot write " + dir + "/" + k + ": " + why + "; not exported");
      status = kExitError;
    }
  }
  close(dir_fd);
  return status;
}

}  // namespace zvx
