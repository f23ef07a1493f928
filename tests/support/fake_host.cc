/*
 * Answers host calls from memory where a test set them up and from the real file system elsewhere.
 * OpenFile and the Select services append to a vector and return the new size as the handle, so a
 * handle is an index plus one and 0 names nothing. Entries are not removed, not even by CloseFile,
 * so handles stay usable for the life of the object. System calls that fail leave errno in
 * error_code_, where OsErrorCode finds it.
 */
#include "tests/support/fake_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trawl::testing {

using zovix::DynArray;

// Closes what the test left open. CloseHandle takes its descriptor out of the list, so none is
// closed twice.
FakeHost::~FakeHost() {
  for (int fd : open_fds_) ::close(fd);
}

// A block grows but does not shrink, and its values survive a second attach. Asking for 5 slots
// after 3 may move the block, so a pointer from the earlier call must not be used after that.
DynArray* FakeHost::AttachBlock(std::string_view name, int slots) {
  auto& block = blocks_[std::string(name)];
  if (block.size() < static_cast<size_t>(slots)) block.resize(static_cast<size_t>(slots));
  return block.data();
}

DynArray FakeHost::SystemItem(int number) {
  switch (number) {
    case zovix::kItemPageWidth:
      return DynArray(std::to_string(printer_on() ? printer_width : terminal_width));
    case zovix::kItemSelectListActive:
      return DynArray(select_list_active ? "1" : "0");
    case zovix::kItemTitle:
      return DynArray(title);
    // The words become one array with an attribute mark between neighbours, each first put into
    // its CommandWordForm.
    case zovix::kItemCommandWords: {
      DynArray all;
      for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) all.push_back(zovix::kAttributeMark);
        all.append(zovix::CommandWordForm(words[i]));
      }
      return all;
    }
    default:
      return DynArray();
  }
}

void FakeHost::StopRun() { throw FakeEnd{FakeEnd::Kind::kStopRun, 0, ""}; }
void FakeHost::ExitRun(int status) { throw FakeEnd{FakeEnd::Kind::kExitRun, status, ""}; }
// The message number is dropped; a test sees only the parameter and the status 2.
void FakeHost::StopWithMessage(int, std::string_view parameter) {
  throw FakeEnd{FakeEnd::Kind::kStopWithMessage, 2, std::string(parameter)};
}
void FakeHost::StopAtNestingLimit() { throw FakeEnd{FakeEnd::Kind::kNestingLimit, 2, ""}; }

void FakeHost::ForgetRecorded() {
  transcript_.Clear();
  // Clearing also drops the recorded printer switch, so it is recorded again for later report text
  // to count as printed.
  if (printer_on()) transcript_.Add(zovix::Transcript::Call::kSetPrinter, 1);
}

// Used-up input looks the same as an empty line; input_reads counts both, so a test can tell how
// often a line was asked for.
void FakeHost::InputLine(DynArray& line) {
  ++input_reads;
  if (input.empty()) {
    line.clear();
    return;
  }
  line.assign(input.front());
  input.pop_front();
}

// Memory is searched before the disk, and the name is noted even when the open fails. On outcome 0
// the handle is left unset.
int FakeHost::OpenFile(std::string_view dict, std::string_view name, zovix::FileHandle& file) {
  std::string full = dict.empty() ? std::string(name) : "DICT " + std::string(name);
  opened.push_back(full);
  auto it = files.find(full);
  OpenFileEntry entry;
  if (it != files.end()) {
    entry.records = &it->second;
  } else {
    struct stat info;
    // Dictionaries exist only in memory, so one not found there is reported missing without
    // looking at the disk.
    if (!dict.empty()) {
      error_code_ = ENOENT;
      return 0;
    }
    if (::stat(std::string(name).c_str(), &info) != 0) {
      error_code_ = errno;
      return 0;
    }
    if (S_ISDIR(info.st_mode)) {
      entry.directory = true;
      entry.path = std::string(name);
    } else {
      // A path that exists but is no directory gives the third outcome, still with a valid handle,
      // to a file without records.
      entry.records = &empty_file_;
      open_files_.push_back(entry);
      file = static_cast<int>(open_files_.size());
      return zovix::kOutcomeOther;
    }
  }
  open_files_.push_back(entry);
  file = static_cast<int>(open_files_.size());
  return zovix::kOutcomeOk;
}

// The keys are copied now, so later changes to the file do not alter the list. A bad handle or an
// unreadable directory gives an empty list, not an error.
zovix::ListHandle FakeHost::SelectFile(zovix::FileHandle file) {
  std::vector<std::string> keys;
  if (file >= 1 && static_cast<size_t>(file) <= open_files_.size()) {
    const OpenFileEntry& entry = open_files_[static_cast<size_t>(file - 1)];
    if (entry.directory) {
      if (DIR* dir = ::opendir(entry.path.c_str())) {
        while (dirent* e = ::readdir(dir)) {
          std::string n = e->d_name;
          if (n != "." && n != "..") keys.push_back(n);
        }
        ::closedir(dir);
      }
      // readdir promises no order; sorting matches the order the in-memory maps give.
      std::sort(keys.begin(), keys.end());
    } else if (entry.records != nullptr) {
      for (const auto& [key, record] : *entry.records) keys.push_back(key);
    }
  }
  lists_.push_back(std::move(keys));
  list_positions_.push_back(0);
  return static_cast<int>(lists_.size());
}

zovix::ListHandle FakeHost::SelectValues(std::string_view values) {
  std::vector<std::string> keys;
  size_t start = 0;
  // Empty values between marks are kept: A, mark, mark, B gives three keys, and a trailing mark
  // adds an empty last one. A wholly empty text gives no keys, which the second condition ensures.
  while (start <= values.size() && !values.empty()) {
    size_t end = values.find(zovix::kAttributeMark, start);
    if (end == std::string_view::npos) end = values.size();
    keys.emplace_back(values.substr(start, end - start));
    start = end + 1;
  }
  lists_.push_back(std::move(keys));
  list_positions_.push_back(0);
  return static_cast<int>(lists_.size());
}

zovix::ListHandle FakeHost::SelectDefault() {
  lists_.push_back(select_list);
  list_positions_.push_back(0);
  return static_cast<int>(lists_.size());
}

// Each list keeps its own position. At the end it returns 0 and leaves key as it was.
int FakeHost::ReadNext(zovix::ListHandle list, DynArray& key) {
  if (list < 1 || static_cast<size_t>(list) > lists_.size()) return 0;
  const size_t i = static_cast<size_t>(list - 1);
  if (list_positions_[i] >= lists_[i].size()) return 0;
  key.assign(lists_[i][list_positions_[i]++]);
  return 1;
}

// Returns 1 even when the record is missing, since the key was consumed; outcome tells the rest.
// The view points into lent_record_, so it holds only until the next call, whichever list that
// reads.
int FakeHost::ReadNextRecord(zovix::ListHandle list, zovix::FileHandle file, DynArray& key,
                             std::string_view& record, int& outcome) {
  if (ReadNext(list, key) == 0) return 0;
  outcome = ReadRecord(file, key.view(), lent_record_);
  record = outcome == zovix::kOutcomeOk ? lent_record_.view() : std::string_view();
  return 1;
}

int FakeHost::ReadRecord(zovix::FileHandle file, std::string_view key, DynArray& record) {
  record.clear();
  if (file < 1 || static_cast<size_t>(file) > open_files_.size()) return 0;
  const OpenFileEntry& entry = open_files_[static_cast<size_t>(file - 1)];
  if (entry.directory) {
    std::string path = entry.path + "/" + std::string(key);
    // O_NONBLOCK keeps a FIFO in the directory from holding up the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 0;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
      record.append(std::string_view(buffer, static_cast<size_t>(got)));
    }
    ::close(fd);
    // The last newline is converted too: "a\nb\n" becomes a, mark, b, mark, with the length
    // unchanged.
    std::replace(record.data(), record.data() + record.size(), '\n', zovix::kAttributeMark);
    return 1;
  }
  auto it = entry.records->find(std::string(key));
  if (it == entry.records->end()) return 0;
  // The record was cleared at the start, so a damaged one yields its error line and no data.
  if (it->second == damaged_record) {
    WriteErrorStream("damaged record %s\n", {key});
    return zovix::kOutcomeOther;
  }
  record.assign(it->second);
  return 1;
}

static void ToInfo(const struct stat& st, zovix::PathInfo& info) {
  info.mode = static_cast<uint32_t>(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
}

int FakeHost::PathStatus(std::string_view path, zovix::PathInfo& info) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) {
    error_code_ = errno;
    return -1;
  }
  ToInfo(st, info);
  return 0;
}

// Describes a symbolic link itself, where PathStatus follows it to its target.
int FakeHost::LinkStatus(std::string_view path, zovix::PathInfo& info) {
  struct stat st;
  if (::lstat(std::string(path).c_str(), &st) != 0) {
    error_code_ = errno;
    return -1;
  }
  ToInfo(st, info);
  return 0;
}

void FakeHost::CloseFile(zovix::FileHandle file) { closed.push_back(file); }

int FakeHost::OpenForReading(std::string_view path, zovix::FinalLink final_link) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // With O_NOFOLLOW a symbolic link as the last name makes the open fail; links in the folders
  // before it are still followed.
  if (final_link == zovix::FinalLink::kRefuse) flags |= O_NOFOLLOW;
  int fd = ::open(std::string(path).c_str(), flags);
  if (fd < 0) {
    error_code_ = errno;
    return -1;
  }
  open_fds_.push_back(fd);
  return fd;
}

int FakeHost::HandleStatus(int handle, zovix::PathInfo& info) {
  struct stat st;
  if (::fstat(handle, &st) != 0) {
    error_code_ = errno;
    return -1;
  }
  ToInfo(st, info);
  return 0;
}

// Short reads are continued until count bytes are in or the end is reached: asked for 10, with
// reads of 4, 3 and 0, it returns 7. An interrupted read is retried; another error gives -1 even
// after some bytes arrived.
int64_t FakeHost::ReadBytes(int handle, char* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    ssize_t got = ::read(handle, buffer + done, static_cast<size_t>(count - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      error_code_ = errno;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int FakeHost::SeekToStart(int handle) {
  if (::lseek(handle, 0, SEEK_SET) < 0) {
    error_code_ = errno;
    return -1;
  }
  return 0;
}

int FakeHost::CloseHandle(int handle) {
  auto it = std::find(open_fds_.begin(), open_fds_.end(), handle);
  if (it == open_fds_.end()) return -1;
  // Forgotten before it is closed, since the system may hand the same number to a later open.
  open_fds_.erase(it);
  return ::close(handle);
}

// Open handles of the fake are the real descriptors; CloseHandle of one the
// fake did not open reports failure so that double closes show up.

}  // namespace trawl::testing
