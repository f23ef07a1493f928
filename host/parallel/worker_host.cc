/*
 * Splits a worker's host calls three ways. Calls on paths and handles go to files_, calls on
 * hashed files go to database_files_, and calls that end the run or have no place in work ahead
 * are added to the transcript and then leave the work by throwing WorkerEnding. RecordInto must
 * have set the transcript before a call of the last kind, since it is used through a pointer that
 * starts null. Failures for want of descriptors all meet in NoteShortage, whose flag
 * RanShortOfDescriptors reads.
 */
#include "host/parallel/worker_host.h"

#include <cerrno>
#include <string>

#include "host/files/key_lists.h"
#include "host/files/name_resolver.h"

namespace zovix {

using Call = Transcript::Call;

// Members are built in the order the class declares them, so no_errors_ and database_errors_ exist
// before files_ and database_files_ are given them, and outlive them.
WorkerHost::WorkerHost(OsCalls& os, HeldFolders& folders, const DatabaseFilesSettings& files,
                       bool colour)
    : colour_(colour),
      os_(os),
      folders_(folders),
      files_(os, no_errors_, &folders),
      database_files_(files, os, database_errors_, &folders) {}

// Because this throws, callers with a return type need no return statement.
void WorkerHost::Unsupported(std::string_view service) {
  transcript_->Add(Call::kUnsupported, 0, {service});
  throw WorkerEnding{};
}

DynArray* WorkerHost::AttachBlock(std::string_view, int) { Unsupported("AttachBlock"); }
DynArray WorkerHost::SystemItem(int) { Unsupported("SystemItem"); }

void WorkerHost::StopRun() {
  transcript_->Add(Call::kStopRun);
  throw WorkerEnding{};
}
void WorkerHost::ExitRun(int status) {
  transcript_->Add(Call::kExitRun, status);
  throw WorkerEnding{};
}
void WorkerHost::StopWithMessage(int message, std::string_view parameter) {
  transcript_->Add(Call::kStopWithMessage, message, {parameter});
  throw WorkerEnding{};
}
void WorkerHost::StopAtNestingLimit() {
  transcript_->Add(Call::kNestingLimit);
  throw WorkerEnding{};
}

void WorkerHost::InputLine(DynArray&) { Unsupported("InputLine"); }
void WorkerHost::Prompt(std::string_view) { Unsupported("Prompt"); }
void WorkerHost::SetPagePause(bool) { Unsupported("SetPagePause"); }

int WorkerHost::OpenFile(std::string_view dict, std::string_view name, FileHandle& file) {
  // NotingShortage clears errno first, so a code found here comes from this open. An open that
  // fails with EMFILE sets services_short_ and leaves EMFILE as the error code; one that fails
  // with errno still 0 leaves EIO, so a failure never reads as code 0.
  const int outcome = NotingShortage([&] { return database_files_.OpenFile(dict, name, file); });
  // The reason of a failure, as the run's host keeps it.
  if (outcome == kOutcomeFailed) files_.SetOsErrorCode(errno != 0 ? errno : EIO);
  return outcome;
}
ListHandle WorkerHost::SelectFile(FileHandle file) {
  return NotingShortage([&] { return database_files_.SelectFile(file); });
}
// The select list and named keys belong to a database-file search, which
// has no work ahead.
ListHandle WorkerHost::SelectValues(std::string_view) { Unsupported("SelectValues"); }
ListHandle WorkerHost::SelectDefault() { Unsupported("SelectDefault"); }
int WorkerHost::ReadNext(ListHandle list, DynArray& key) {
  return NotingShortage([&] { return database_files_.ReadNext(list, key); });
}
int WorkerHost::ReadRecord(FileHandle, std::string_view, DynArray&) { Unsupported("ReadRecord"); }
int WorkerHost::ReadNextRecord(ListHandle list, FileHandle file, DynArray& key,
                               std::string_view& record, int& outcome) {
  return NotingShortage(
      [&] { return database_files_.ReadNextRecord(list, file, key, record, outcome); });
}

// Not run through NotingShortage, which stores the service's result and so cannot take one that
// returns void.
void WorkerHost::CloseFile(FileHandle file) { database_files_.CloseFile(file); }

// The run's own descent opens the folder through the database files, which
// read a name of the dictionary form differently: such a path, or one the
// system cannot take, is left to the walk.
int WorkerHost::ListFolderAhead(std::string_view path, size_t most_names,
                                const std::function<void(std::string_view)>& name) {
  // A NUL would end the C string early: "a", NUL, "b" would open "a".
  if (path.empty() || ParseDatabaseName("", path).dictionary ||
      path.find('\0') != std::string_view::npos) {
    return -1;
  }
  const std::string c_path(path);
  const int folder = folders_.OpenAhead(c_path);
  if (folder < 0) {
    // Read straight after the failed open, before another call can change errno.
    NoteShortage(errno);
    return -1;
  }
  CountedErrors errors;
  std::unique_ptr<NameKeyList> list = ListHeldFolder(os_, folder, c_path, errors, most_names);
  // A listing that fails, shows a line or is too long is the walk's to
  // make, in its place.
  if (list == nullptr || errors.lines > 0 || !list->whole()) {
    // Noted before the Close below, which may overwrite errno.
    if (list == nullptr) NoteShortage(errno);
    // Not parked yet, so the descriptor is closed directly; one that was parked is given back
    // through DropFolderAhead.
    os_.Close(folder);
    return -1;
  }
  // No name is given out until the listing is known to be whole and the folder is parked, so a
  // caller that gets -1 has received none.
  folders_.Park(c_path, folder, list->Types());
  DynArray key;
  while (list->Next(key)) name(key.view());
  return folder;
}

// EMFILE is the process's own limit, ENFILE the whole system's. Other codes, 0 included, leave the
// flag as it is, so one shortage stays noted until the next RecordInto.
void WorkerHost::NoteShortage(int code) {
  if (code == EMFILE || code == ENFILE) services_short_ = true;
}

int WorkerHost::HeldFolder(std::string_view path) { return folders_.Find(path); }

void WorkerHost::WorkIn(std::string_view path, int folder) { files_.ResolveIn(path, folder); }

void WorkerHost::DropFolderAhead(int folder) { folders_.Release(folder); }

int WorkerHost::PathStatus(std::string_view path, PathInfo& info) {
  return files_.PathStatus(path, info);
}
int WorkerHost::LinkStatus(std::string_view path, PathInfo& info) {
  return files_.LinkStatus(path, info);
}
ListedType WorkerHost::ListedTypeOf(std::string_view path) { return files_.ListedTypeOf(path); }
int WorkerHost::OpenForReading(std::string_view path, FinalLink final_link) {
  return files_.OpenForReading(path, final_link);
}
int WorkerHost::HandleStatus(int handle, PathInfo& info) {
  return files_.HandleStatus(handle, info);
}
int64_t WorkerHost::ReadBytes(int handle, char* buffer, int64_t count) {
  return files_.ReadBytes(handle, buffer, count);
}
int WorkerHost::SeekToStart(int handle) { return files_.SeekToStart(handle); }
int WorkerHost::CloseHandle(int handle) { return files_.CloseHandle(handle); }
// OpenFile stores its failures in files_ too, so a failed database open is read back here like a
// failed file call.
int WorkerHost::OsErrorCode() { return files_.OsErrorCode(); }
void WorkerHost::SetOsErrorCode(int code) { files_.SetOsErrorCode(code); }

}  // namespace zovix
