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

// Classifies path. record is overwritten: the loaded lines for kPlainFile in
// load mode (no_load false), "" for every other result. no_load opens a
// regular file only for the signature test. keep_line_feeds leaves a loaded
// file's line feeds as they are instead of turning them into marks, for a
// caller that only asks whether strings holding neither occur in it.
PathType ClassifyPath(zovix::Host& host, std::string_view path, zovix::DynArray& record,
                      bool no_load, bool keep_line_feeds = false);

// Writes text and one line feed to the standard error stream.
void ErrorLine(zovix::Host& host, std::string_view text);

}  // namespace trawl

#endif  // TRAWL_CLASSIFY_CLASSIFY_PATH_H_
