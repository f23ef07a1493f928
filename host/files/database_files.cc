#include "host/files/database_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/files/held_folders.h"
#include "host/files/hashed_probe.h"
#include "host/files/name_resolver.h"
#include "host/hashed/hashed_file.h"
#include "values/value_ops.h"

namespace zovix {
namespace {

// How many hashed files keep their reader (and so their descriptor) open at
// once. The command never closes a file, and a walk may meet thousands of
// hashed files; past this count the least recently used idle reader is
// closed and reopened if its file is used again.
constexpr size_t kMaxOpenReaders = 32;

// Flags for every open of an entry or list file: never wait on a FIFO or a
// device, never take a controlling terminal, never leak into a child.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool HoldsByte(std::string_view text, char byte) {
  return text.find(byte) != std::string_view::npos;
}

bool HoldsMark(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsMark);
}

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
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
  // One name of a directory listing. `head` holds its first eight bytes,
  // big-endian and zero-padded, so that most comparisons of the sort are
  // one integer comparison (names hold no NUL, so the padding sorts first).
  struct NameSpan {
    uint64_t head;
    size_t offset;
    size_t length;
  };

  struct File {
    enum class Kind { kHashed, kDirectory, kEmpty, kClosed };
    Kind kind = Kind::kEmpty;
    std::string path;                        // as resolved; named in error lines
    int dir_fd = -1;                         // kDirectory: the held folder
    std::unique_ptr<hashed::Reader> reader;  // null until opened, or after eviction
    int cursors = 0;                         // live key cursors over reader
  };

  struct List {
    enum class Kind { kEmpty, kText, kNames, kCursor };
    Kind kind = Kind::kEmpty;
    // kText: keys separated by one byte; shared with the select-list cache.
    std::shared_ptr<const std::string> text;
    size_t position = 0;
    char separator = kAttributeMark;
    // kNames: names back to back, and where each one is, in order.
    std::string names;
    std::vector<NameSpan> spans;
    size_t next = 0;
    // kCursor
    std::unique_ptr<hashed::KeyCursor> cursor;
    FileHandle file = 0;
  };

  State(const DatabaseFilesSettings& s, OsCalls& o, ErrorSink& e, HeldFolders* f)
      : settings(s), os(o), errors(e) {
    if (f == nullptr) {
      own_folders = std::make_unique<HeldFolders>(o);
      f = own_folders.get();
    }
    folders = f;
  }
  ~State() {
    // Cursors go before the readers they walk.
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
  List* FindList(ListHandle handle) {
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
  ListHandle AddList(List list) {
    auto made = std::make_unique<List>(std::move(list));
    if (!free_lists.empty()) {
      const ListHandle handle = free_lists.back();
      free_lists.pop_back();
      lists[static_cast<size_t>(handle) - 1] = std::move(made);
      return handle;
    }
    lists.push_back(std::move(made));
    return static_cast<ListHandle>(lists.size());
  }
  void Close(FileHandle handle);

  // Status of path, from the held folder it lies in if any.
  bool Stat(const std::string& path, struct stat& st) {
    return folders->Stat(path, &st, true) == 0;
  }
  bool Resolve(std::string_view name, std::string& path, struct stat& st);
  int OpenRegular(std::string path, FileHandle& handle);
  int OpenDirectory(std::string path, FileHandle& handle);
  hashed::Reader* ReaderOf(FileHandle handle);
  void Touch(FileHandle handle);
  void EvictIdleReader();
  ListHandle ListDirectory(FileHandle handle);
  int ReadEntry(const File& file, std::string_view key, DynArray& record);
  void LoadSelectList();
  void Error(std::string line) { errors.ErrorLine(line); }

  DatabaseFilesSettings settings;
  OsCalls& os;
  ErrorSink& errors;
  HeldFolders* folders = nullptr;
  std::unique_ptr<HeldFolders> own_folders;
  std::vector<File> files;  // handle h is files[h - 1]
  // Handle h is lists[h - 1]; a list at its end is freed (null).
  std::vector<std::unique_ptr<List>> lists;
  // Handles of closed files and finished lists, given out again first.
  std::vector<FileHandle> free_files;
  std::vector<ListHandle> free_lists;
  // Hashed files whose reader is open, least recently used first.
  std::vector<FileHandle> open_readers;
  // The select list, read once when first asked for.
  bool select_loaded = false;
  bool select_active = false;
  bool select_has_keys = false;
  std::shared_ptr<const std::string> select_text;
};

bool DatabaseFiles::State::Resolve(std::string_view name, std::string& path,
                                   struct stat& st) {
  return ResolveName(name, settings.file_path, os, path, st);
}

// A regular file: a hashed file opens (1) or is damaged or unreadable (0);
// any other content is not a database file (the third outcome).
int DatabaseFiles::State::OpenRegular(std::string path, FileHandle& handle) {
  switch (ProbeHashedFile(os, path)) {
    case ProbeResult::kUnreadable:
      return kOutcomeFailed;
    case ProbeResult::kNotHashed:
      handle = AddFile(File{});
      return kOutcomeOther;
    case ProbeResult::kHashed:
      break;
  }
  std::unique_ptr<hashed::Reader> reader;
  if (!hashed::Reader::Open(path, &reader, &os).ok()) return kOutcomeFailed;
  EvictIdleReader();
  File file;
  file.kind = File::Kind::kHashed;
  file.path = std::move(path);
  file.reader = std::move(reader);
  handle = AddFile(std::move(file));
  open_readers.push_back(handle);
  return kOutcomeOk;
}

// The directory is held open (HeldFolders) until it is closed: its listing
// and the status and opening of its entries all start from the folder that
// was opened, never from its path again.
int DatabaseFiles::State::OpenDirectory(std::string path, FileHandle& handle) {
  const int fd = folders->Open(path);
  if (fd < 0) return kOutcomeFailed;
  File file;
  file.kind = File::Kind::kDirectory;
  file.path = std::move(path);
  file.dir_fd = fd;
  handle = AddFile(std::move(file));
  return kOutcomeOk;
}

void DatabaseFiles::State::Close(FileHandle handle) {
  File* file = FindFile(handle);
  if (file == nullptr) return;
  // The lists made from it go first: a key cursor walks the file's reader.
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i] != nullptr && lists[i]->kind == List::Kind::kCursor &&
        lists[i]->file == handle) {
      Release(static_cast<ListHandle>(i + 1));
    }
  }
  if (file->dir_fd >= 0) folders->Release(file->dir_fd);
  auto it = std::find(open_readers.begin(), open_readers.end(), handle);
  if (it != open_readers.end()) open_readers.erase(it);
  *file = File{};
  file->kind = File::Kind::kClosed;
  free_files.push_back(handle);
}

void DatabaseFiles::State::Touch(FileHandle handle) {
  auto it = std::find(open_readers.begin(), open_readers.end(), handle);
  if (it != open_readers.end()) std::rotate(it, it + 1, open_readers.end());
}

// Makes room for one more open reader.
void DatabaseFiles::State::EvictIdleReader() {
  if (open_readers.size() < kMaxOpenReaders) return;
  for (auto it = open_readers.begin(); it != open_readers.end(); ++it) {
    File& file = FileAt(*it);
    if (file.cursors > 0) continue;
    file.reader.reset();
    open_readers.erase(it);
    return;
  }
}

// The open reader of a hashed file, reopened after an eviction; null (and
// an error line) when it cannot be reopened.
hashed::Reader* DatabaseFiles::State::ReaderOf(FileHandle handle) {
  File& file = FileAt(handle);
  if (file.reader != nullptr) {
    Touch(handle);
    return file.reader.get();
  }
  EvictIdleReader();
  const hashed::Status status = hashed::Reader::Open(file.path, &file.reader, &os);
  if (!status.ok()) {
    file.reader.reset();
    Error("Error: Unable to reopen file " + Quoted(file.path) + ": " + status.message());
    return nullptr;
  }
  open_readers.push_back(handle);
  return file.reader.get();
}

// Entry names in byte order, once each, without "." and "..". A name that
// holds a mark byte cannot travel as one key, so it is left out with a
// line saying so. A failure part way keeps the names read so far.
ListHandle DatabaseFiles::State::ListDirectory(FileHandle handle) {
  const File& file = FileAt(handle);
  const std::string& path = file.path;
  // A fresh descriptor of the held folder ("." from it), so that each
  // listing starts at the first entry and the folder stays held after it.
  auto fail = [&] {
    Error("Error: Unable to list directory " + Quoted(path) + ": " + std::strerror(errno));
    return AddList(List{});
  };
  const int fd = os.OpenAt(file.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail();
  DIR* dir = os.OpenDirFd(fd);
  if (dir == nullptr) {
    const int code = errno;
    os.Close(fd);
    errno = code;
    return fail();
  }
  List list;
  list.kind = List::Kind::kNames;
  for (;;) {
    errno = 0;
    const struct dirent* entry = os.ReadDir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        Error("Error: Unable to list directory " + Quoted(path) + ": " + std::strerror(errno));
      }
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (HoldsMark(name)) {
      Error("Error: Entry " + Quoted(name) + " of directory " + Quoted(path) +
            " left out: its name holds a mark byte");
      continue;
    }
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) {
      head = head << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    }
    list.spans.push_back({head, list.names.size(), name.size()});
    list.names += name;
  }
  os.CloseDir(dir);
  const std::string_view all(list.names);
  std::sort(list.spans.begin(), list.spans.end(), [all](const NameSpan& a, const NameSpan& b) {
    if (a.head != b.head) return a.head < b.head;
    return all.substr(a.offset, a.length) < all.substr(b.offset, b.length);
  });
  return AddList(std::move(list));
}

// A directory's record: the entry file's bytes, line feeds as attribute
// marks. Only a regular file is read; a key that is not a bare entry name
// names no record, so no key can reach outside the directory.
int DatabaseFiles::State::ReadEntry(const File& file, std::string_view key,
                                    DynArray& record) {
  if (key.empty() || key == "." || key == ".." || HoldsByte(key, '/') ||
      HoldsByte(key, '\0')) {
    return kOutcomeFailed;
  }
  const std::string path = JoinPath(file.path, key);
  // A missing entry is no record; any other failure is told with its cause.
  auto report = [&](int code) {
    Error("Error: Unable to read record " + Quoted(key) + " of file " + Quoted(file.path) +
          ": " + std::strerror(code));
    return kOutcomeOther;
  };
  auto missing_or_report = [&](int code) {
    return code == ENOENT || code == ENOTDIR ? kOutcomeFailed : report(code);
  };
  struct stat st{};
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
  record.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = os.Read(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      os.Close(fd);
      record.clear();
      return report(code);
    }
    if (n == 0) break;  // the file shrank: its content is what is there now
    done += static_cast<size_t>(n);
  }
  os.Close(fd);
  record.resize(done);
  LineFeedsToMarks(record.data(), record.size());
  return kOutcomeOk;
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
  struct stat st{};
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
  text.resize(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 65536);
  size_t done = 0;
  for (;;) {
    if (done > kMaxSelectListBytes) return too_long();
    if (done == text.size()) text.resize(std::min(text.size() * 2, kMaxSelectListBytes + 1));
    const ssize_t n = os.Read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      os.Close(fd);
      return fail(code);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  os.Close(fd);
  text.resize(done);
  select_active = true;
  select_has_keys = !text.empty();
  if (select_has_keys && text.back() == '\n') text.pop_back();
  select_text = std::make_shared<const std::string>(std::move(text));
}

DatabaseFiles::DatabaseFiles(const DatabaseFilesSettings& settings, OsCalls& os,
                             ErrorSink& errors, HeldFolders* folders)
    : state_(std::make_unique<State>(settings, os, errors, folders)) {}

DatabaseFiles::~DatabaseFiles() = default;

int DatabaseFiles::OpenFile(std::string_view dict, std::string_view name, FileHandle& file) {
  file = 0;
  const DatabaseName parsed = ParseDatabaseName(dict, name);
  std::string path;
  struct stat st{};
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
      return state_->AddList(State::List{});
    case State::File::Kind::kDirectory:
      return state_->ListDirectory(handle);
    case State::File::Kind::kHashed:
      break;
  }
  hashed::Reader* reader = state_->ReaderOf(handle);
  if (reader == nullptr) return state_->AddList(State::List{});
  State::List list;
  list.kind = State::List::Kind::kCursor;
  list.cursor = reader->NewKeyCursor();
  list.file = handle;
  state_->FileAt(handle).cursors++;
  return state_->AddList(std::move(list));
}

ListHandle DatabaseFiles::SelectValues(std::string_view values) {
  State::List list;
  if (!values.empty()) {
    list.kind = State::List::Kind::kText;
    list.text = std::make_shared<const std::string>(values);
    list.separator = kAttributeMark;
  }
  return state_->AddList(std::move(list));
}

ListHandle DatabaseFiles::SelectDefault() {
  if (!state_->select_loaded) state_->LoadSelectList();
  State::List list;
  if (state_->select_active && state_->select_has_keys) {
    list.kind = State::List::Kind::kText;
    list.text = state_->select_text;
    list.separator = '\n';
  }
  return state_->AddList(std::move(list));
}

bool DatabaseFiles::SelectListActive() {
  if (!state_->select_loaded) state_->LoadSelectList();
  return state_->select_active;
}

int DatabaseFiles::ReadNext(ListHandle handle, DynArray& key) {
  State::List* list = state_->FindList(handle);
  if (list == nullptr) return 0;
  switch (list->kind) {
    case State::List::Kind::kEmpty:
      state_->Release(handle);
      break;
    case State::List::Kind::kText: {
      const std::string_view text(*list->text);
      const size_t end = text.find(list->separator, list->position);
      if (end == std::string_view::npos) {
        key.assign(text.substr(list->position));
        state_->Release(handle);  // the last key
      } else {
        key.assign(text.substr(list->position, end - list->position));
        list->position = end + 1;
      }
      return 1;
    }
    case State::List::Kind::kNames:
      if (list->next < list->spans.size()) {
        const State::NameSpan& span = list->spans[list->next++];
        key.assign(std::string_view(list->names).substr(span.offset, span.length));
        return 1;
      }
      state_->Release(handle);
      break;
    case State::List::Kind::kCursor: {
      State::File& file = state_->FileAt(list->file);
      for (;;) {
        bool done = false;
        const hashed::Status status = list->cursor->Next(&key, &done);
        if (status.ok() && !done) return 1;
        if (status.ok()) break;
        state_->Error("Error: Some keys of file " + Quoted(file.path) +
                      " cannot be listed: " + status.message());
        if (!status.IsCorruption()) break;  // only a damaged group can be stepped over
      }
      file.cursors--;
      state_->Release(handle);
      break;
    }
  }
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
  if (file->kind == State::File::Kind::kDirectory) {
    record.clear();
    return state_->ReadEntry(*file, key, record);
  }
  hashed::Reader* reader = state_->ReaderOf(handle);
  if (reader == nullptr) {
    record.clear();
    return kOutcomeOther;
  }
  const hashed::Status status = reader->Get(key, &record);
  if (status.ok()) return kOutcomeOk;
  record.clear();
  if (status.IsNotFound() || status.code() == hashed::Status::Code::kInvalidArgument) {
    return kOutcomeFailed;
  }
  const char* what = status.IsCorruption() ? " is damaged: " : " cannot be read: ";
  state_->Error("Error: Record " + Quoted(key) + " of file " + Quoted(file->path) + what +
                status.message());
  return kOutcomeOther;
}

}  // namespace zovix
