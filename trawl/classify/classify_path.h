// Path classification and file loading (unit trawlC).
//
// ClassifyPath tells what an operating-system path names and, for a plain
// file in load mode, loads its content with every line feed turned into an
// attribute mark. It reaches the operating system only through the host,
// holds at most one handle at a time and closes it before it returns. It
// writes no message of its own: its only output is the host's report of an
// operating-system error. ErrorLine writes the callers' "Error: " lines.
#ifndef TRAWL_CLASSIFY_CLASSIFY_PATH_H_
#define TRAWL_CLASSIFY_CLASSIFY_PATH_H_

#include <string_view>

#include "host/host.h"
#include "trawl/classify/path_type.h"
#include "values/dyn_array.h"

namespace trawl {

// The hashed-file signature, tested on the first eight bytes read.
inline constexpr std::string_view kHashedSignature = "ZVX__HS";
inline constexpr int kSignatureProbeBytes = 8;

// Told of a plain file's bytes block by block as they are read, by a caller
// that only asks whether something occurs in the file: it may end the read
// as soon as it knows.
class LoadWatch {
 public:
  virtual ~LoadWatch() = default;
  // loaded: the file's bytes read so far, its last `fresh` bytes new since
  // the last call (fresh == loaded.size() for a file's first block); done:
  // these are all of the file's bytes. True ends the read: the loaded bytes
  // are then all of the record.
  virtual bool Enough(std::string_view loaded, size_t fresh, bool done) = 0;
  // Whether the record must hold the whole file once read. A watch that
  // answers false is shown each block after only the last Overlap() bytes
  // of the blocks before it, and the record is left holding what it was
  // last shown.
  virtual bool NeedsWholeFile() const { return true; }
  virtual size_t Overlap() const { return 0; }
};

// Classifies path. record is overwritten: the loaded lines for kPlainFile in
// load mode (no_load false), "" for every other result. no_load opens a
// regular file only for the signature test. keep_line_feeds leaves a loaded
// file's line feeds as they are instead of turning them into marks, for a
// caller that only asks whether strings holding neither occur in it; such a
// caller may pass a watch, which is told of a file of known size as it is
// read and may end the read early (record then holds the bytes read).
// size_limit: the most bytes loaded (kTooLarge past it), zovix::kNoSizeLimit
// for no limit.
PathType ClassifyPath(zovix::Host& host, std::string_view path, zovix::DynArray& record,
                      bool no_load, bool keep_line_feeds = false, LoadWatch* watch = nullptr,
                      int64_t size_limit = kMaxPlainFileBytes);

// Writes text and one line feed to the standard error stream.
void ErrorLine(zovix::Host& host, std::string_view text);

}  // namespace trawl

#endif  // TRAWL_CLASSIFY_CLASSIFY_PATH_H_
