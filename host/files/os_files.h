// Operating-system file access for the command: status, open, read, seek,
// close, the error code and its report. Implemented over OsCalls.
//
// OpenForReading never blocks and never takes a controlling terminal (it
// opens with O_NONBLOCK | O_NOCTTY and clears O_NONBLOCK on a regular file
// afterwards). ReadBytes reads until count bytes or end of file, retrying
// after EINTR and short reads.
#ifndef ZOVIX_HOST_FILES_OS_FILES_H_
#define ZOVIX_HOST_FILES_OS_FILES_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/files/database_files.h"
#include "host/host.h"
#include "host/os_calls.h"

namespace zovix {

class OsFiles {
 public:
  OsFiles(OsCalls& os, ErrorSink& errors);
  ~OsFiles();  // closes every handle still open
  OsFiles(const OsFiles&) = delete;
  OsFiles& operator=(const OsFiles&) = delete;

  int PathStatus(std::string_view path, PathInfo& info);
  int LinkStatus(std::string_view path, PathInfo& info);
  int OpenForReading(std::string_view path);
  int64_t ReadBytes(int handle, char* buffer, int64_t count);
  int SeekToStart(int handle);
  int CloseHandle(int handle);
  int OsErrorCode();
  void SetOsErrorCode(int code);
  // "text: message of the error code" through the ErrorSink.
  void ReportOsError(std::string_view text);

 private:
  // Keeps the error code of a failing call and gives -1.
  int Fail(int code);

  OsCalls& os_;
  ErrorSink& errors_;
  int error_code_ = 0;
  std::vector<int> open_;  // descriptors opened here and not yet closed
};

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_OS_FILES_H_
