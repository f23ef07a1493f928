#include "host/files/database_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/files/hashed_probe.h"
#include "host/files/held_folders.h"
#include "host/files/key_lists.h"
#include "host/files/name_resolver.h"
#include "host/files/read_to_end.h"
#include "host/files/reader_cache.h"
#include "host/files/record_pieces.h"
#include "host/hashed/hashed_file.h"
#include "values/value_ops.h"

namespace zovix {
namespace {

// Flags for every open of an entry or list file: never wait on a FIFO or a
// device, never take a controlling terminal, never leak into a child.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool HoldsByte(std::string_view text, char byte) {
  return text.find(byte) != std::string_view::npos;
}

// folder "/" name, with no "/" doubled after a folder that ends in one.
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

struct DatabaseFiles::State {
  struct File {
    enum class Kind { kHashed, kDirectory, kEmpty, kClosed };
    Kind kind = Kind::kEmpty;
    std::string path;  // as resolved; named in error lines
    int dir_fd = -1;   // kDirectory: the held folder
    // kHashed: the file opened, which a reader opened again (after the
    // cache closed one) must still be.
    dev_t device = 0;
    ino_t inode = 0;
  };

  State(const DatabaseFilesSettings& s, OsCalls& o, ErrorSink& e, HeldFolders* f)
      : settings(s), os(o), errors(e), readers(o) {
    if (f == nullptr) {
      own_folders = std::make_unique<HeldFolders>(o);
      f = own_folders.get();
    }
    folders = f;
  }
  ~State() {
    // Lists go before the readers they walk.
    lists.clear();
    for (const File& file : files) {
      if (file.dir_fd >= 0) folders->Release(file.dir_fd);
    }
  }

  File* FindFile(FileHandle handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > files.size()) return nullptr;
    File& file = files[static_cast<size_t>(handle) - 1];
    return file.kind == File::Kind::kClosed ? nullptr : &file;
  }
  // A handle known to be valid.
  File& FileAt(FileHandle handle) { return files[static_cast<size_t>(handle) - 1]; }
  // The list of a handle; null for an unknown, empty or spent list.
  KeyList* FindList(ListHandle handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > lists.size()) return nullptr;
    return lists[static_cast<size_t>(handle) - 1].get();
  }
  void Release(ListHandle handle) {
    lists[static_cast<size_t>(handle) - 1].reset();
    free_lists.push_back(handle);
  }
  FileHandle AddFile(File file) {
    if (!free_files.empty()) {
      const FileHandle handle = free_files.back();
      free_files.pop_back();
      FileAt(handle) = std::move(file);
      return handle;
    }
    files.push_back(std::move(file));
    return static_cast<FileHandle>(files.size());
  }
  ListHandle AddList(std::unique_ptr<KeyList> list) {
    if (!free_lists.empty()) {
      const ListHandle handle = free_lists.back();
      free_lists.pop_back();
      lists[static_cast<size_t>(handle) - 1] = std::move(list);
      return handle;
    }
    lists.push_back(std::move(list));
    return static_cast<ListHandle>(lists.size());
  }
  void Close(FileHandle handle);

  // Status of path, from the held folder it lies in if any.
  bool Stat(const std::string& path, struct stat& st) {
    return folders->Stat(path, &st, true) == 0;
  }
  bool Resolve(std::string_view name, std::string& path, struct stat& st);
  // Opens the file at path for reading, never waiting on what it finds:
  // from the held folder it lies in, refusing a link as its last name
  // unless that name is one (so an entry swapped for a link since it was
  // listed is not followed out of the tree); a path in no held folder as
  // given. Its descriptor, or -1 with errno set.
  int OpenRegularFile(const std::string& path);
  int OpenRegular(std::string path, FileHandle& handle);
  int OpenDirectory(std::string path, FileHandle& handle);
  hashed::Reader* ReaderOf(FileHandle handle);
  ListHandle ListDirectory(FileHandle handle);
  int ReadEntry(const File& file, std::string_view key, DynArray& record);
  int ReadInPlace(FileHandle handle, std::string_view key, std::string_view& record);
  void LoadSelectList();
  void Error(const std::string& line) { errors.ErrorLine(line); }

  DatabaseFilesSettings settings;
  OsCalls& os;
  ErrorSink& errors;
  HeldFolders* folders = nullptr;
  std::unique_ptr<HeldFolders> own_folders;
  std::vector<File> files;  // handle h is files[h - 1]
  ReaderCache readers;      // the hashed files' readers, by file handle
  // Handle h is lists[h - 1]; an empty list, or one at its end, is null.
  std::vector<std::unique_ptr<KeyList>> lists;
  // Handles of closed files and finished lists, given out again first.
  std::vector<FileHandle> free_files;
  std::vector<ListHandle> free_lists;
  // A directory entry's record handed out in place.
  DynArray entry_record;
  // The select list, read once when first asked for.
  bool select_loaded = false;
  bool select_active = false;
  bool select_has_keys = false;
  std::shared_ptr<const std::string> select_text;
};

bool DatabaseFiles::State::Resolve(std::string_view name, std::string& path, struct stat& st) {
  // A path inside a held folder is looked at from that folder, so that a
  // path longer than the system takes whole still resolves.
  if (name.find('/') != std::string_view::npos) {
    path.assign(name);
    if (folders->Locate(path).in_held_folder) return Stat(path, st);
  }
  return ResolveName(name, settings.file_path, os, path, st);
}

int DatabaseFiles::State::OpenRegularFile(const std::string& path) {
  const HeldFolders::Place place = folders->Locate(path);
  int flags = kOpenFlags;
  if (place.in_held_folder) {
    bool link = false;
    if (folders->Listed(path) != ListedType::kRegular) {
      struct stat st {};
      link =
          os.StatAt(place.dir_fd, place.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    if (!link) flags |= O_NOFOLLOW;
  }
  return os.OpenAt(place.dir_fd, place.name, flags);
}

// A regular file: a hashed file opens (1) or is damaged or unreadable (0);
// any other content is not a database file (the third outcome). The file
// is opened once, and that open file is what its reader reads.
int DatabaseFiles::State::OpenRegular(std::string path, FileHandle& handle) {
  int fd = -1;
  std::unique_ptr<hashed::Reader> reader;
  bool hashed_file = true;
  const hashed::Status status = readers.Open(
      [&] {
        fd = OpenRegularFile(path);
        // Something other than a regular file put in its place since its
        // status was read cannot be opened as a database file.
        struct stat st {};
        if (fd >= 0 && (os.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
          const int code = S_ISREG(st.st_mode) ? errno : EINVAL;
          os.Close(fd);
          errno = code;
          return fd = -1;
        }
        if (fd >= 0 && ProbeOpenFile(os, fd) != ProbeResult::kHashed) {
          hashed_file = false;
          os.Close(fd);
          fd = -1;
          errno = 0;
        }
        return fd;
      },
      &reader);
  if (!hashed_file) {
    handle = AddFile(File{});
    return kOutcomeOther;
  }
  if (!status.ok()) return kOutcomeFailed;
  struct stat st {};
  if (os.Fstat(fd, &st) != 0) return kOutcomeFailed;
  File file{File::Kind::kHashed, std::move(path)};
  file.device = st.st_dev;
  file.inode = st.st_ino;
  handle = AddFile(std::move(file));
  readers.Insert(handle, std::move(reader));
  return kOutcomeOk;
}

// The directory is held open (HeldFolders) until it is closed: its listing
// and the status and opening of its entries all start from the folder that
// was opened, never from its path again.
int DatabaseFiles::State::OpenDirectory(std::string path, FileHandle& handle) {
  const int fd = folders->Open(path);
  if (fd < 0) return kOutcomeFailed;
  handle = AddFile(File{File::Kind::kDirectory, std::move(path), fd});
  return kOutcomeOk;
}

void DatabaseFiles::State::Close(FileHandle handle) {
  File* file = FindFile(handle);
  if (file == nullptr) return;
  // The lists made from it go first: a key cursor walks the file's reader.
  for (size_t i = 0; i < lists.size(); ++i) {
    auto* scan = lists[i] != nullptr ? lists[i]->AsHashed() : nullptr;
    if (scan != nullptr && scan->file() == handle) Release(static_cast<ListHandle>(i + 1));
  }
  if (file->dir_fd >= 0) folders->Release(file->dir_fd);
  readers.Remove(handle);
  *file = File{};
  file->kind = File::Kind::kClosed;
  free_files.push_back(handle);
}

// The open reader of a hashed file, reopened after the cache closed it;
// null (and an error line) when it cannot be reopened.
hashed::Reader* DatabaseFiles::State::ReaderOf(FileHandle handle) {
  if (hashed::Reader* reader = readers.Find(handle)) return reader;
  const File& file = FileAt(handle);
  std::unique_ptr<hashed::Reader> reader;
  // Only the file that was opened: another one put in its place since is
  // not read under its name.
  bool replaced = false;
  const hashed::Status status = readers.Open(
      [&] {
        const int fd = OpenRegularFile(file.path);
        struct stat st {};
        if (fd >= 0 &&
            (os.Fstat(fd, &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode)) {
          replaced = true;
          os.Close(fd);
          errno = 0;
          return -1;
        }
        return fd;
      },
      &reader);
  if (replaced || !status.ok()) {
    Error("Error: Unable to reopen file " + Quoted(file.path) + ": " +
          (replaced ? std::string("another file has taken its place") : status.message()));
    return nullptr;
  }
  hashed::Reader* opened = reader.get();
  readers.Insert(handle, std::move(reader));
  return opened;
}

ListHandle DatabaseFiles::State::ListDirectory(FileHandle handle) {
  const File& file = FileAt(handle);
  std::unique_ptr<NameKeyList> list = ListHeldFolder(os, file.dir_fd, file.path, errors);
  if (list == nullptr) {
    Error("Error: Unable to list directory " + Quoted(file.path) + ": " + std::strerror(errno));
    return AddList(nullptr);
  }
  // Kept for the walk through the folder: an entry listed as a regular file
  // or a directory is opened without a status call of its own first.
  folders->KeepListedTypes(file.dir_fd, list->Types());
  return AddList(std::move(list));
}

// A directory's record: the entry file's bytes, line feeds as attribute
// marks. Only a regular file is read; a key that is not a bare entry name
// names no record, so no key can reach outside the directory.
int DatabaseFiles::State::ReadEntry(const File& file, std::string_view key, DynArray& record) {
  record.clear();
  if (key.empty() || key == "." || key == ".." || HoldsByte(key, '/') || HoldsByte(key, '\0')) {
    return kOutcomeFailed;
  }
  const std::string path = JoinPath(file.path, key);
  // A missing entry is no record; any other failure is told with its cause.
  auto report = [&](int code) {
    Error("Error: Unable to read record " + Quoted(key) + " of file " + Quoted(file.path) + ": " +
          std::strerror(code));
    return kOutcomeOther;
  };
  auto missing_or_report = [&](int code) {
    return code == ENOENT || code == ENOTDIR ? kOutcomeFailed : report(code);
  };
  struct stat st {};
  if (!Stat(path, st)) return missing_or_report(errno);
  if (!S_ISREG(st.st_mode)) return kOutcomeFailed;
  const int fd = os.Open(path.c_str(), kOpenFlags);
  if (fd < 0) return missing_or_report(errno);
  // The open file's own status: the entry may have been replaced since the
  // one above. Reads of a regular file ignore O_NONBLOCK.
  if (os.Fstat(fd, &st) != 0) {
    const int code = errno;
    os.Close(fd);
    return report(code);
  }
  if (!S_ISREG(st.st_mode)) {
    os.Close(fd);
    return kOutcomeFailed;
  }
  // The file's content as its size said; a file that shrank meanwhile
  // gives what is there now.
  const auto size = static_cast<uint64_t>(st.st_size);
  if (ReadToEnd(os, fd, record.bytes(), size, size) == ReadEnd::kFailed) {
    const int code = errno;
    os.Close(fd);
    record.clear();
    return report(code);
  }
  os.Close(fd);
  LineFeedsToMarks(record.data(), record.size());
  return kOutcomeOk;
}

// A record where it lies: in the hashed file's reader, or a directory
// entry's in entry_record.
int DatabaseFiles::State::ReadInPlace(FileHandle handle, std::string_view key,
                                      std::string_view& record) {
  record = {};
  File* file = FindFile(handle);
  if (file == nullptr || file->kind == File::Kind::kEmpty) return kOutcomeFailed;
  if (file->kind == File::Kind::kDirectory) {
    const int outcome = ReadEntry(*file, key, entry_record);
    if (outcome == kOutcomeOk) record = entry_record.view();
    return outcome;
  }
  hashed::Reader* reader = ReaderOf(handle);
  if (reader == nullptr) return kOutcomeOther;
  const hashed::Status status = reader->Find(key, &record);
  if (status.ok()) return kOutcomeOk;
  record = {};
  return RecordReadFailure(errors, file->path, key, status);
}

// The select-list file: keys one per line, a final line feed ending the last
// key. Read whole (it may be a pipe, so not by its size); unreadable, it
// gives an error line and no active list.
void DatabaseFiles::State::LoadSelectList() {
  select_loaded = true;
  const std::string& path = settings.select_list_path;
  if (path.empty()) return;
  auto fail = [&](int code) {
    Error("Error: Unable to read select list " + Quoted(path) + ": " + std::strerror(code));
  };
  if (HoldsByte(path, '\0')) return fail(ENOENT);
  const int fd = os.Open(path.c_str(), kOpenFlags);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (os.Fstat(fd, &st) != 0) {
    const int code = errno;
    os.Close(fd);
    return fail(code);
  }
  if (!S_ISREG(st.st_mode)) {
    // A pipe or FIFO: opened without waiting for a writer, read as usual.
    const int flags = os.Fcntl(fd, F_GETFL, 0);
    if (flags >= 0) os.Fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // A list is read up to its bound and no further: /dev/zero or an endless
  // pipe must not fill the memory.
  auto too_long = [&] {
    os.Close(fd);
    Error("Error: Unable to read select list " + Quoted(path) + ": longer than " +
          std::to_string(kMaxSelectListBytes) + " bytes");
  };
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSelectListBytes) {
    return too_long();
  }
  std::string text;
  const uint64_t expected = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  // One byte past the bound tells a list that ends there from one that goes on.
  const ReadEnd end = ReadToEnd(os, fd, text, kMaxSelectListBytes + 1, expected);
  if (end == ReadEnd::kFailed) {
    const int code = errno;
    os.Close(fd);
    return fail(code);
  }
  if (end == ReadEnd::kLimit) return too_long();
  os.Close(fd);
  select_active = true;
  select_has_keys = !text.empty();
  if (select_has_keys && text.back() == '\n') text.pop_back();
  select_text = std::make_shared<const std::string>(std::move(text));
}

DatabaseFiles::DatabaseFiles(const DatabaseFilesSettings& settings, OsCalls& os, ErrorSink& errors,
                             HeldFolders* folders)
    : state_(std::make_unique<State>(settings, os, errors, folders)) {}

DatabaseFiles::~DatabaseFiles() = default;

int DatabaseFiles::OpenFile(std::string_view dict, std::string_view name, FileHandle& file) {
  file = 0;
  const DatabaseName parsed = ParseDatabaseName(dict, name);
  // A folder a worker opened and listed ahead of the walk is taken over as
  // it was opened: its listing is that folder's.
  if (!parsed.dictionary && !parsed.file.empty()) {
    std::string held(parsed.file);
    const int fd = state_->folders->TakeParked(held);
    if (fd >= 0) {
      file = state_->AddFile(State::File{State::File::Kind::kDirectory, std::move(held), fd});
      return kOutcomeOk;
    }
  }
  // A folder the listing of a held folder called a directory is opened
  // straight away, refusing a link as every folder inside a held one: one
  // replaced since its listing fails to open and is never followed.
  if (!parsed.dictionary && state_->folders->Listed(parsed.file) == ListedType::kDirectory) {
    return state_->OpenDirectory(std::string(parsed.file), file);
  }
  std::string path;
  struct stat st {};
  if (!state_->Resolve(parsed.file, path, st)) return kOutcomeFailed;
  if (parsed.dictionary) {
    // Only a sound hashed file beside the data file is its dictionary.
    path += kDictSuffix;
    if (!state_->Stat(path, st) || !S_ISREG(st.st_mode)) return kOutcomeFailed;
    const int outcome = state_->OpenRegular(std::move(path), file);
    if (outcome == kOutcomeOk) return outcome;
    file = 0;
    return kOutcomeFailed;
  }
  if (S_ISDIR(st.st_mode)) return state_->OpenDirectory(std::move(path), file);
  if (S_ISREG(st.st_mode)) return state_->OpenRegular(std::move(path), file);
  // A socket, device or FIFO: not a database file, and never opened.
  file = state_->AddFile(State::File{});
  return kOutcomeOther;
}

ListHandle DatabaseFiles::SelectFile(FileHandle handle) {
  State::File* file = state_->FindFile(handle);
  if (file == nullptr) return 0;
  switch (file->kind) {
    case State::File::Kind::kEmpty:
    case State::File::Kind::kClosed:
      return state_->AddList(nullptr);
    case State::File::Kind::kDirectory:
      return state_->ListDirectory(handle);
    case State::File::Kind::kHashed:
      break;
  }
  hashed::Reader* reader = state_->ReaderOf(handle);
  if (reader == nullptr) return state_->AddList(nullptr);
  return state_->AddList(std::make_unique<HashedKeyList>(
      *reader, state_->readers, handle, state_->FileAt(handle).path, state_->errors));
}

ListHandle DatabaseFiles::SelectValues(std::string_view values) {
  if (values.empty()) return state_->AddList(nullptr);
  return state_->AddList(
      std::make_unique<TextKeyList>(std::make_shared<const std::string>(values), kAttributeMark));
}

ListHandle DatabaseFiles::SelectDefault() {
  if (!state_->select_loaded) state_->LoadSelectList();
  if (!state_->select_active || !state_->select_has_keys) return state_->AddList(nullptr);
  return state_->AddList(std::make_unique<TextKeyList>(state_->select_text, '\n'));
}

bool DatabaseFiles::SelectListActive() {
  if (!state_->select_loaded) state_->LoadSelectList();
  return state_->select_active;
}

int DatabaseFiles::ReadNext(ListHandle handle, DynArray& key) {
  KeyList* list = state_->FindList(handle);
  if (list != nullptr && list->Next(key)) return 1;
  if (list != nullptr) state_->Release(handle);
  key.clear();
  return 0;
}

void DatabaseFiles::CloseFile(FileHandle handle) { state_->Close(handle); }

int DatabaseFiles::ReadRecord(FileHandle handle, std::string_view key, DynArray& record) {
  State::File* file = state_->FindFile(handle);
  if (file == nullptr || file->kind == State::File::Kind::kEmpty) {
    record.clear();
    return kOutcomeFailed;
  }
  if (file->kind == State::File::Kind::kDirectory) return state_->ReadEntry(*file, key, record);
  hashed::Reader* reader = state_->ReaderOf(handle);
  if (reader == nullptr) {
    record.clear();
    return kOutcomeOther;
  }
  const hashed::Status status = reader->Get(key, &record);
  if (status.ok()) return kOutcomeOk;
  record.clear();
  return RecordReadFailure(state_->errors, file->path, key, status);
}

int DatabaseFiles::ReadNextRecord(ListHandle handle, FileHandle file, DynArray& key,
                                  std::string_view& record, int& outcome) {
  record = {};
  outcome = kOutcomeFailed;
  KeyList* list = state_->FindList(handle);
  // A whole hashed file searched from its own listing: each record comes
  // from the group the listing has just read.
  if (HashedKeyList* scan = list != nullptr ? list->AsHashed() : nullptr;
      scan != nullptr && scan->file() == file) {
    if (scan->NextRecord(key, record, outcome)) return 1;
  } else if (list != nullptr && list->Next(key)) {
    outcome = state_->ReadInPlace(file, key.view(), record);
    return 1;
  }
  if (list != nullptr) state_->Release(handle);
  key.clear();
  return 0;
}

std::vector<std::unique_ptr<RecordPiece>> DatabaseFiles::SplitRecords(ListHandle handle,
                                                                      FileHandle file) {
  KeyList* list = state_->FindList(handle);
  HashedKeyList* scan = list != nullptr ? list->AsHashed() : nullptr;
  if (scan == nullptr || scan->file() != file || !scan->untouched()) return {};
  hashed::Reader* reader = state_->ReaderOf(file);
  if (reader == nullptr) return {};
  auto pieces = CutIntoPieces(*reader, state_->FileAt(file).path);
  if (!pieces.empty()) state_->Release(handle);
  return pieces;
}

}  // namespace zovix
