#include "host/files/key_lists.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "values/value_ops.h"

namespace zovix {

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

int RecordReadFailure(ErrorSink& errors, const std::string& path, std::string_view key,
                      const hashed::Status& status) {
  if (status.IsNotFound() || status.code() == hashed::Status::Code::kInvalidArgument) {
    return kOutcomeFailed;
  }
  const char* what = status.IsCorruption() ? " is damaged: " : " cannot be read: ";
  errors.ErrorLine("Error: Record " + Quoted(key) + " of file " + Quoted(path) + what +
                   status.message());
  return kOutcomeOther;
}

// --- TextKeyList ----------------------------------------------------------

bool TextKeyList::Next(DynArray& key) {
  if (spent_) return false;
  const std::string_view text(*text_);
  const size_t end = text.find(separator_, position_);
  if (end == std::string_view::npos) {
    key.assign(text.substr(position_));
    spent_ = true;  // the last key
  } else {
    key.assign(text.substr(position_, end - position_));
    position_ = end + 1;
  }
  return true;
}

// --- NameKeyList ----------------------------------------------------------

NameKeyList::NameKeyList(OsCalls& os, DIR* dir, const std::string& path, ErrorSink& errors,
                         size_t most_names) {
  for (;;) {
    errno = 0;
    const struct dirent* entry = os.ReadDir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        errors.ErrorLine("Error: Unable to list directory " + Quoted(path) + ": " +
                         std::strerror(errno));
      }
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (std::any_of(name.begin(), name.end(), IsMark)) {
      errors.ErrorLine("Error: Entry " + Quoted(name) + " of directory " + Quoted(path) +
                       " left out: its name holds a mark byte");
      continue;
    }
    if (names_->size() == most_names) {
      whole_ = false;
      break;
    }
    // A link is taken as unknown: only what the status of its target says
    // can tell what it leads to.
    const ListedType type = entry->d_type == DT_REG   ? ListedType::kRegular
                            : entry->d_type == DT_DIR ? ListedType::kDirectory
                                                      : ListedType::kUnknown;
    names_->Add(name, type);
  }
  os.CloseDir(dir);
  if (whole_) names_->Sort();
}

ListedTypes NameKeyList::Types() const {
  return whole_ && names_ != nullptr ? ListedTypes(names_) : ListedTypes();
}

bool NameKeyList::Next(DynArray& key) {
  if (names_ == nullptr) return false;
  if (next_ >= names_->size()) {
    names_.reset();  // spent: the held folder's types may still share them
    return false;
  }
  key.assign(names_->Name(next_++));
  return true;
}

namespace {

// A descriptor of the held folder dir_fd of its own, for a listing that
// closes it: "." opened from it, or, in a folder that may be listed but not
// searched (read permission without execute, where "." cannot be looked up),
// a duplicate of it moved back to its first entry. A duplicate shares the
// held descriptor's position, which only listings use, and the folder's
// listings are made one at a time.
int ListingDescriptor(OsCalls& os, int dir_fd) {
  const int fd = os.OpenAt(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  const int copy = os.Fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -1;
  if (os.Seek(copy, 0, SEEK_SET) < 0) {
    const int code = errno;
    os.Close(copy);
    errno = code;
    return -1;
  }
  return copy;
}

}  // namespace

std::unique_ptr<NameKeyList> ListHeldFolder(OsCalls& os, int dir_fd, const std::string& path,
                                            ErrorSink& errors, size_t most_names) {
  const int fd = ListingDescriptor(os, dir_fd);
  if (fd < 0) return nullptr;
  DIR* dir = os.OpenDirFd(fd);
  if (dir == nullptr) {
    const int code = errno;
    os.Close(fd);
    errno = code;
    return nullptr;
  }
  return std::make_unique<NameKeyList>(os, dir, path, errors, most_names);
}

// --- HashedKeyList --------------------------------------------------------

HashedKeyList::HashedKeyList(hashed::Reader& reader, ReaderCache& cache, FileHandle file,
                             const std::string& path, ErrorSink& errors)
    : cursor_(reader.NewKeyCursor()), cache_(cache), file_(file), path_(path), errors_(errors) {
  cache_.Pin(file_);
}

HashedKeyList::~HashedKeyList() {
  cursor_.reset();  // before its reader may be closed
  cache_.Unpin(file_);
}

bool ReportListingError(ErrorSink& errors, const std::string& path, const hashed::Status& status) {
  errors.ErrorLine("Error: Some keys of file " + Quoted(path) +
                   " cannot be listed: " + status.message());
  return status.IsCorruption();  // only a damaged group can be stepped over
}

bool NextRecordOf(hashed::KeyCursor& cursor, const std::string& path, ErrorSink& errors,
                  DynArray& key, std::string_view& record, int& outcome) {
  for (;;) {
    bool done = false;
    hashed::RecordInPlace entry;
    const hashed::Status status = cursor.NextRecord(&entry, &done);
    if (status.ok()) {
      if (done) return false;
      key.assign(entry.key);
      record = entry.record;
      outcome = kOutcomeOk;
      return true;
    }
    if (!entry.key.empty()) {
      key.assign(entry.key);
      record = {};
      outcome = RecordReadFailure(errors, path, key.view(), status);
      return true;
    }
    if (!ReportListingError(errors, path, status)) return false;
  }
}

bool HashedKeyList::Next(DynArray& key) {
  untouched_ = false;
  for (;;) {
    bool done = false;
    const hashed::Status status = cursor_->Next(&key, &done);
    if (status.ok()) return !done;
    if (!ReportListingError(errors_, path_, status)) return false;
  }
}

bool HashedKeyList::NextRecord(DynArray& key, std::string_view& record, int& outcome) {
  untouched_ = false;
  return NextRecordOf(*cursor_, path_, errors_, key, record, outcome);
}

}  // namespace zovix
