// Database files, key lists and records: the host's file services.
//
// A database file is a hashed file or a directory (its keys are the entry
// names, in byte order; a record is a file's content with each line feed
// read as an attribute mark). "DICT NAME" and dict "DICT" name NAME's
// dictionary, the hashed file NAME.dict beside it. A name resolves as a
// path when it holds "/" or names something in the current folder, else
// through the ZOVIX_FILEPATH folders.
//
// Handles are small integers owned by this object. A closed file's handle
// (and a finished list's) is given out again, so memory follows the files
// open at once, not the files ever opened; everything still open is
// released when the object is destroyed (at the end of the run). The key
// lists live in key_lists.h, the open hashed-file readers in reader_cache.h.
#ifndef ZOVIX_HOST_FILES_DATABASE_FILES_H_
#define ZOVIX_HOST_FILES_DATABASE_FILES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/error_sink.h"
#include "host/host.h"
#include "host/os_calls.h"
#include "values/dyn_array.h"

namespace zovix {

// The longest select-list file read, 64 MiB; a longer one is an error line
// and no active list.
inline constexpr std::size_t kMaxSelectListBytes = std::size_t{64} << 20;

struct DatabaseFilesSettings {
  std::vector<std::string> file_path = {"."};  // ZOVIX_FILEPATH folders
  std::string select_list_path;                // ZOVIX_SELECT_LIST, "" none
};

class HeldFolders;

class DatabaseFiles {
 public:
  // Directories are opened and held in folders, shared with the host's
  // other file services; without one the object holds its own.
  DatabaseFiles(const DatabaseFilesSettings& settings, OsCalls& os, ErrorSink& errors,
                HeldFolders* folders = nullptr);
  ~DatabaseFiles();
  DatabaseFiles(const DatabaseFiles&) = delete;
  DatabaseFiles& operator=(const DatabaseFiles&) = delete;

  // The Host services of the same names (host/host.h).
  int OpenFile(std::string_view dict, std::string_view name, FileHandle& file);
  ListHandle SelectFile(FileHandle file);
  ListHandle SelectValues(std::string_view values);
  ListHandle SelectDefault();
  int ReadNext(ListHandle list, DynArray& key);
  int ReadRecord(FileHandle file, std::string_view key, DynArray& record);
  // The next key of list and its record from file in one step, the record
  // in place (valid until the next call on these services): what ReadNext
  // and then ReadRecord give, without copying the record.
  int ReadNextRecord(ListHandle list, FileHandle file, DynArray& key, std::string_view& record,
                     int& outcome);
  // The Host service of that name.
  std::vector<std::unique_ptr<RecordPiece>> SplitRecords(ListHandle list, FileHandle file);
  void CloseFile(FileHandle file);
  // System item 11: a select list is active.
  bool SelectListActive();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_DATABASE_FILES_H_
