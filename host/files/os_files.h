// Operating-system file access for the command: status, open, read, seek,
// close, the error code and its report. Implemented over OsCalls.
//
// A path inside a folder the walk holds open (HeldFolders) is resolved from
// that folder's descriptor.
//
// OpenForReading never blocks and never takes a controlling terminal (it
// opens with O_NONBLOCK | O_NOCTTY; a regular file reads the same, anything
// else put in its place returns at once). Through a followed link it opens
// for reading only a regular file: anything else the link leads to (a FIFO
// swapped in) is handed back unopened, as a descriptor that gives its
// status and reads nothing. ReadBytes reads until count bytes
// or end of file, retrying after EINTR and short reads. The first read of a
// handle fetches a block from the start of the file, so that probing a
// file's first bytes, seeking back and reading it whole costs one system
// read for a small file.
#ifndef ZOVIX_HOST_FILES_OS_FILES_H_
#define ZOVIX_HOST_FILES_OS_FILES_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/core/error_sink.h"
#include "host/files/held_folders.h"
#include "host/host.h"
#include "host/os_calls.h"

namespace zovix {

class OsFiles {
 public:
  // shared_folders: the folders of the run's own OsFiles, for a worker's
  // (host/parallel/worker_host.h); nullptr holds folders of its own.
  OsFiles(OsCalls& os, ErrorSink& errors, HeldFolders* shared_folders = nullptr);
  ~OsFiles();  // closes every handle still open
  OsFiles(const OsFiles&) = delete;
  OsFiles& operator=(const OsFiles&) = delete;

  int PathStatus(std::string_view path, PathInfo& info);
  int LinkStatus(std::string_view path, PathInfo& info);
  // The status of the folder held for path, from its descriptor.
  int HeldFolderStatus(std::string_view path, PathInfo& info);
  ListedType ListedTypeOf(std::string_view path) const;
  int OpenForReading(std::string_view path, FinalLink final_link);
  // A handle of its own on the open file of fd (a duplicate descriptor),
  // read from where fd stands, as standard input is; -1 with the error code.
  int OpenDuplicate(int fd);
  int HandleStatus(int handle, PathInfo& info);
  int64_t ReadBytes(int handle, char* buffer, int64_t count);
  int SeekToStart(int handle);
  int CloseHandle(int handle);
  int OsErrorCode();
  void SetOsErrorCode(int code);
  // "text: message of the error code" through the ErrorSink.
  void ReportOsError(std::string_view text);
  // Whether a call has failed for want of descriptors (EMFILE, ENFILE)
  // since the last ForgetShortage.
  bool ran_short_of_descriptors() const { return short_of_descriptors_; }
  void ForgetShortage() { short_of_descriptors_ = false; }

  // The folders being walked; the database files open directories here.
  HeldFolders& folders() { return folders_; }
  // Calls on paths directly in the folder of folder_path resolve from
  // folder_fd, held open by the caller until it calls this again, as the
  // held folders would resolve them but without their lock (folder_fd -1:
  // through the held folders again).
  void ResolveIn(std::string_view folder_path, int folder_fd);

 private:
  // The first ReadBytes of a handle reads this much from the start of the
  // file in one call; later reads within it are served from memory.
  static constexpr size_t kReadAhead = 64 * 1024;

  struct Handle {
    int fd = -1;
    std::vector<char> ahead;  // the read-ahead block: the file from offset 0
    size_t ahead_size = 0;    // bytes of the file in it
    bool ahead_filled = false;
    int64_t position = 0;         // where the next ReadBytes starts
    int64_t kernel_position = 0;  // the descriptor's own offset
  };

  // Keeps the error code of a failing call and gives -1.
  int Fail(int code);
  // Where a call on c_path starts.
  HeldFolders::Place Locate(const std::string& c_path) const;
  int StatusOf(std::string_view path, PathInfo& info, int flags);
  // OpenForReading of what place leads to, following a link: a descriptor
  // open for reading when that is a regular file, else one open without
  // reading rights (O_PATH); -1 with errno set.
  int OpenThroughLink(const HeldFolders::Place& place);
  Handle* Find(int fd);
  // Reads from h.position straight from the system, retrying interrupted
  // and short reads; seeks first when the descriptor is elsewhere.
  int64_t ReadFromSystem(Handle& h, char* buffer, int64_t count);

  OsCalls& os_;
  ErrorSink& errors_;
  HeldFolders own_folders_;
  HeldFolders& folders_;        // own_folders_, or the shared ones
  std::string resolve_folder_;  // ResolveIn's folder, when resolve_fd_ >= 0
  int resolve_fd_ = -1;
  std::shared_ptr<const ListedTypes> resolve_types_;  // what its listing said
  int error_code_ = 0;
  bool short_of_descriptors_ = false;
  std::vector<Handle> open_;  // descriptors opened here and not yet closed
  std::vector<std::vector<char>> spare_buffers_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_OS_FILES_H_
