// Whether a path is a hashed file, judged by its type and its signature.
//
// A hashed file is a regular file whose first seven bytes are the store's
// signature followed by a version byte. The probe never waits: it opens
// with O_NONBLOCK, checks the opened descriptor's type before reading, and
// reads only the eight bytes of the signature test, so a FIFO or a device
// in the path's place is reported, never read. Whether the rest of the file
// is sound is the store's to say.
#ifndef ZOVIX_HOST_FILES_HASHED_PROBE_H_
#define ZOVIX_HOST_FILES_HASHED_PROBE_H_

#include <string>

#include "host/os_calls.h"

namespace zovix {

enum class ProbeResult {
  kHashed,      // a regular file with the signature
  kNotHashed,   // anything else that exists: a plain file, a folder, a FIFO
  kUnreadable,  // the path cannot be opened; errno says why
};

ProbeResult ProbeHashedFile(OsCalls& os, const std::string& path);
// The same test of a file already open as fd (its first bytes, by pread:
// the descriptor's offset is left as it was). kUnreadable when its status
// cannot be taken.
ProbeResult ProbeOpenFile(OsCalls& os, int fd);

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_HASHED_PROBE_H_
