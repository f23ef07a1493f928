// Reading the bytes of one record from a file or standard input, bounded.
//
// Input of more than a limit is refused, never read whole: a regular file
// by its size before anything is read, a pipe or a device as soon as the
// byte past the limit arrives. The bytes are read straight into the result
// (no second copy of the input is kept).
#ifndef ZOVIX_TOOLS_ZVX_RECORD_INPUT_H_
#define ZOVIX_TOOLS_ZVX_RECORD_INPUT_H_

#include <cstdint>
#include <string>

#include "host/hashed/format.h"
#include "host/os_calls.h"

namespace zvx {

// The largest record a hashed file holds.
inline constexpr uint64_t kMaxRecordBytes = zovix::hashed::format::kMaxRecordBytes;

// The largest input that makes a record of at most record_limit bytes: text
// input may carry one final line feed more, which the conversion drops.
constexpr uint64_t InputLimit(uint64_t record_limit, bool raw) {
  return raw ? record_limit : record_limit + 1;
}

// Text input as a record: line feeds to attribute marks, one final line
// feed dropped, in place.
void TextToRecord(std::string* text);

enum class InputResult {
  kOk,
  kTooLarge,  // more than the limit; nothing kept
  kFailed,    // a read failed; errno says why
};

// Reads fd to its end into *bytes, every call made through os.
InputResult ReadInput(zovix::OsCalls& os, int fd, uint64_t limit, std::string* bytes);

// Opens the entry `name` of the folder open as dir_fd for reading as a
// record, and only if it is a regular file: a symbolic link is never
// followed and a FIFO or device is never waited on (the opened descriptor's
// own type is checked). -1 with errno set otherwise (ELOOP for a link,
// EINVAL for a file of another type).
int OpenRegularEntry(zovix::OsCalls& os, int dir_fd, const char* name);

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_RECORD_INPUT_H_
