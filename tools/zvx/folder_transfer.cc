#include "tools/zvx/folder_transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "tools/zvx/record_input.h"
#include "values/dyn_array.h"
#include "values/value_ops.h"

namespace zvx {
namespace {

using zovix::DynArray;
using zovix::hashed::Status;
using Kind = TransferProblem::Kind;

TransferProblem SystemProblem(Kind kind, std::string name, int error) {
  return TransferProblem{kind, std::move(name), error, 0, Status::Ok()};
}

TransferProblem StoreProblem(Kind kind, std::string name, Status status) {
  return TransferProblem{kind, std::move(name), 0, 0, std::move(status)};
}

// A folder opened for listing and for opening its entries relative to it,
// so that it cannot be swapped for another while it is worked on.
DIR* OpenFolder(zovix::OsCalls& os, const std::string& dir) {
  const int fd = os.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* folder = os.OpenDirFd(fd);
  if (folder == nullptr) {
    const int error = errno;
    os.Close(fd);
    errno = error;
  }
  return folder;
}

// A key that can be a file name in one folder, and nothing else.
bool SafeFileName(std::string_view key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string_view::npos &&
         key.find('\0') == std::string_view::npos;
}

}  // namespace

FolderImport::FolderImport(zovix::OsCalls& os, uint64_t record_limit)
    : os_(os), record_limit_(record_limit) {}

FolderImport::~FolderImport() {
  if (folder_ != nullptr) os_.CloseDir(folder_);
}

std::optional<TransferProblem> FolderImport::List(const std::string& dir) {
  folder_ = OpenFolder(os_, dir);
  if (folder_ == nullptr) return SystemProblem(Kind::kOpenFolder, "", errno);
  const int dir_fd = dirfd(folder_);
  for (;;) {
    errno = 0;
    const struct dirent* e = os_.ReadDir(folder_);
    if (e == nullptr) {
      if (errno == 0) return std::nullopt;
      return SystemProblem(Kind::kListFolder, "", errno);
    }
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st {};
    if (os_.StatAt(dir_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed since it was listed is passed over; one whose type
      // cannot be learnt may be a file, and passing it over would lose it.
      if (errno == ENOENT) continue;
      return SystemProblem(Kind::kReadFile, entry, errno);
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (static_cast<uint64_t>(st.st_size) > InputLimit(record_limit_, false)) {
      return TransferProblem{Kind::kTooLarge, entry, 0, 0, Status::Ok()};
    }
    files_.push_back({entry});
    bytes_ += static_cast<uint64_t>(st.st_size) + entry.size();
  }
}

std::optional<TransferProblem> FolderImport::WriteInto(zovix::hashed::Writer& w) {
  Status s = w.Begin();
  if (s.ok()) s = w.Reserve(files_.size(), bytes_);
  if (!s.ok()) return StoreProblem(Kind::kStore, "", s);
  for (Listed& f : files_) f.place = w.PlaceOf(f.name);
  std::sort(files_.begin(), files_.end(), [](const Listed& a, const Listed& b) {
    return a.place != b.place ? a.place < b.place : a.name < b.name;
  });
  const int dir_fd = dirfd(folder_);
  std::string content;
  for (const Listed& f : files_) {
    const int fd = OpenRegularEntry(os_, dir_fd, f.name.c_str());
    if (fd < 0 && (errno == ELOOP || errno == EINVAL)) continue;
    InputResult got = InputResult::kFailed;
    int error = errno;
    if (fd >= 0) {
      got = ReadInput(os_, fd, InputLimit(record_limit_, false), &content);
      error = errno;
      os_.Close(fd);
    }
    if (got != InputResult::kOk) {
      w.Rollback();
      if (got == InputResult::kTooLarge) return TransferProblem{Kind::kTooLarge, f.name, 0, 0, {}};
      return SystemProblem(Kind::kReadFile, f.name, error);
    }
    TextToRecord(&content);
    s = w.Put(f.name, content);
    if (!s.ok()) {
      w.Rollback();
      return StoreProblem(Kind::kPutRecord, f.name, s);
    }
  }
  s = w.Commit();
  if (!s.ok()) return StoreProblem(Kind::kStore, "", s);
  return std::nullopt;
}

FolderExport::~FolderExport() {
  if (dir_fd_ >= 0) os_.Close(dir_fd_);
}

std::optional<TransferProblem> FolderExport::Open(const std::string& dir) {
  if (os_.MakeDir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return SystemProblem(Kind::kCreateFolder, "", errno);
  }
  dir_fd_ = os_.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (dir_fd_ < 0) return SystemProblem(Kind::kOpenFolder, "", errno);
  return std::nullopt;
}

bool FolderExport::WriteFrom(zovix::hashed::Reader& r,
                             const std::function<void(const TransferProblem&)>& report) {
  bool all = true;
  const auto fail = [&](const TransferProblem& problem) {
    report(problem);
    all = false;
  };
  auto cursor = r.NewKeyCursor();
  DynArray key, record;
  for (bool done = false;;) {
    Status s = cursor->Next(&key, &done);
    if (done) break;
    if (!s.ok()) {
      fail(StoreProblem(Kind::kStore, "", s));
      continue;
    }
    const std::string k = key.str();
    if (!SafeFileName(k)) {
      // Such a name would be written outside the folder, or cannot be a name.
      fail(TransferProblem{Kind::kUnsafeName, k, 0, 0, {}});
      continue;
    }
    s = r.Get(k, &record);
    if (!s.ok()) {
      fail(StoreProblem(Kind::kGetRecord, k, s));
      continue;
    }
    // Marks become line feeds where the record lies, and a final line feed
    // is added as the file is written: no copy of the record is made.
    std::replace(record.data(), record.data() + record.size(),
                 static_cast<char>(zovix::kAttributeMark), '\n');
    if (auto problem = Put(k, record.view(), "\n")) fail(*problem);
  }
  return all;
}

std::optional<TransferProblem> FolderExport::Put(const std::string& name, std::string_view bytes,
                                                 std::string_view tail) {
  struct stat st {};
  const bool exists = os_.StatAt(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // An entry that may exist is never taken for a new one: its permissions
  // would be lost, or a folder replaced.
  if (!exists && errno != ENOENT) return SystemProblem(Kind::kWriteFile, name, errno);
  if (exists && !S_ISREG(st.st_mode)) {
    return TransferProblem{Kind::kWriteFile, name, 0, st.st_mode & S_IFMT, {}};
  }
  constexpr int kMaxAttempts = 100;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kMaxAttempts; ++attempt) {
    temp = ".zvx-export-" + std::to_string(getpid()) + "-" + std::to_string(next_temp_++);
    fd = os_.OpenAt(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return SystemProblem(Kind::kWriteFile, name, errno);
  bool ok = zovix::WriteFully(os_, fd, bytes.data(), bytes.size()) &&
            zovix::WriteFully(os_, fd, tail.data(), tail.size());
  // A file replaced keeps its permissions.
  if (ok && exists) ok = os_.Fchmod(fd, st.st_mode & 07777) == 0;
  int error = errno;
  if (os_.Close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && os_.RenameAt(dir_fd_, temp.c_str(), dir_fd_, name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (ok) return std::nullopt;
  os_.UnlinkAt(dir_fd_, temp.c_str(), 0);
  return SystemProblem(Kind::kWriteFile, name, error);
}

}  // namespace zvx
