// A hashed file to a folder of files and back: the work behind zvx import
// and zvx export.
//
// Every system call goes through the OsCalls given (give the store the same
// one), so that a test can make any of them fail. Nothing here prints: a
// problem comes back as a TransferProblem and the command turns it into
// the line a user reads.
#ifndef ZOVIX_TOOLS_ZVX_FOLDER_TRANSFER_H_
#define ZOVIX_TOOLS_ZVX_FOLDER_TRANSFER_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"

namespace zvx {

struct TransferProblem {
  enum class Kind {
    kCreateFolder,  // the folder to export to cannot be made: error
    kOpenFolder,    // the folder cannot be opened: error
    kListFolder,    // listing the folder failed part way: error
    kTooLarge,      // the file `name` holds more than a record can hold
    kReadFile,      // the file `name` cannot be read: error
    kStore,         // the hashed file failed as a whole: status
    kPutRecord,     // the record `name` cannot be written: status
    kGetRecord,     // the record `name` cannot be read: status
    kUnsafeName,    // the key `name` cannot be a file name in one folder
    kWriteFile,     // the file `name` cannot be written: error, or refused
                    // as it is no regular file: refused_type
  };
  Kind kind;
  std::string name;  // the file or key it concerns; empty for the folder
  int error = 0;     // the errno, where the system said why
  mode_t refused_type = 0;
  zovix::hashed::Status status;  // where the store said why
};

// Every regular file of a folder becomes a record keyed by its name, in
// one batch: all of them or, on any problem, none.
class FolderImport {
 public:
  // Records hold at most record_limit bytes.
  FolderImport(zovix::OsCalls& os, uint64_t record_limit);
  ~FolderImport();  // closes the folder
  FolderImport(const FolderImport&) = delete;
  FolderImport& operator=(const FolderImport&) = delete;

  // Opens dir and lists its regular files (symbolic links, folders and
  // other types are passed over). A file too large for a record refuses
  // the import here, before anything is read.
  std::optional<TransferProblem> List(const std::string& dir);
  // Reads the listed files and writes them into w in one batch, text
  // turned into records as zvx write turns it. The file is grown once for
  // all of them and they go in in the store's order, so each group is
  // written once. A file no longer regular when it is opened is passed
  // over, as the listing would have.
  std::optional<TransferProblem> WriteInto(zovix::hashed::Writer& w);

 private:
  struct Listed {
    std::string name;
    uint64_t place = 0;  // the writer's PlaceOf
  };
  zovix::OsCalls& os_;
  uint64_t record_limit_;
  DIR* folder_ = nullptr;
  std::vector<Listed> files_;
  uint64_t bytes_ = 0;  // of their names and contents
};

// Every record becomes a file of a folder named by its key.
class FolderExport {
 public:
  explicit FolderExport(zovix::OsCalls& os) : os_(os) {}
  ~FolderExport();  // closes the folder
  FolderExport(const FolderExport&) = delete;
  FolderExport& operator=(const FolderExport&) = delete;

  // Makes dir when it is missing, and opens it.
  std::optional<TransferProblem> Open(const std::string& dir);
  // Writes every record of r as the file of its key, attribute marks as
  // line feeds and one final line feed added. A record that cannot be
  // written is passed to report and the export goes on; false when any
  // was. Each file is written under a new temporary name of the folder
  // (nothing planted there is opened) and then renamed into place, so an
  // existing file is replaced whole or not at all and keeps its
  // permissions; an entry that is not a regular file is refused, and a
  // link is replaced itself, never what it points to.
  bool WriteFrom(zovix::hashed::Reader& r,
                 const std::function<void(const TransferProblem&)>& report);

 private:
  // Nothing once the file of `name` holds bytes and tail; else the problem.
  std::optional<TransferProblem> Put(const std::string& name, std::string_view bytes,
                                     std::string_view tail);

  zovix::OsCalls& os_;
  int dir_fd_ = -1;
  uint64_t next_temp_ = 0;
};

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_FOLDER_TRANSFER_H_
