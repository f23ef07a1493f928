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

// True when fd is a pipe, a socket or a device: input whose length is not
// known before it ends, read as it comes (StreamedRecord).
bool IsStream(zovix::OsCalls& os, int fd);

// A record read from a stream a piece at a time, for Writer::PutFrom, so
// that only one piece of it is ever held: text input has its line feeds
// turned into attribute marks and one final line feed dropped, as
// TextToRecord does. More than limit bytes of record end the input with a
// failure (EFBIG) as soon as the byte past the limit arrives, and
// too_large says so.
class StreamedRecord {
 public:
  StreamedRecord(zovix::OsCalls& os, int fd, uint64_t limit, bool raw);
  // Up to size bytes of the record into out: the count, 0 at its end, -1
  // with errno set.
  int64_t Next(char* out, size_t size);
  bool too_large() const { return too_large_; }

 private:
  // Reads the next piece into buffer_; false at the end or on a failure.
  bool Refill();

  zovix::OsCalls& os_;
  const int fd_;
  const uint64_t limit_;
  const bool raw_;
  std::string buffer_;  // byte 0 is kept for a line feed held back
  size_t at_ = 0;       // the piece's bytes not yet handed out: [at_, end_)
  size_t end_ = 0;
  bool held_line_feed_ = false;  // the last byte read so far, kept back
  bool failed_ = false;
  bool too_large_ = false;
  uint64_t given_ = 0;
};

// Opens the entry `name` of the folder open as dir_fd for reading as a
// record, and only if it is a regular file: a symbolic link is never
// followed and a FIFO or device is never waited on (the opened descriptor's
// own type is checked). -1 with errno set otherwise (ELOOP for a link,
// EINVAL for a file of another type).
int OpenRegularEntry(zovix::OsCalls& os, int dir_fd, const char* name);

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_RECORD_INPUT_H_
