// PathType: what ClassifyPath found a path to be. Callers compare it by
// number, so the numbering is part of the interface.
#ifndef TRAWL_CLASSIFY_PATH_TYPE_H_
#define TRAWL_CLASSIFY_PATH_TYPE_H_

#include <cstdint>

#include "host/host.h"

namespace trawl {

enum class PathType : int {
  kNoAccess = 0,         // status unreadable, or the file cannot be opened or read in full
  kUnknownType = 1,      // none of the directory, regular and character-special bits
  kDirectory = 2,        // a directory
  kLinkedDirectory = 3,  // a directory reached through a symbolic link
  kSpecialFile = 4,      // a character special file
  kHashedFile = 5,       // a regular file that starts with the hashed-file signature
  kPlainFile = 6,        // any other regular file within the size limit
  kTooLarge = 7,         // a plain file over the size limit, in load mode
};
static_assert(static_cast<int>(PathType::kNoAccess) == 0);
static_assert(static_cast<int>(PathType::kUnknownType) == 1);
static_assert(static_cast<int>(PathType::kDirectory) == 2);
static_assert(static_cast<int>(PathType::kLinkedDirectory) == 3);
static_assert(static_cast<int>(PathType::kSpecialFile) == 4);
static_assert(static_cast<int>(PathType::kHashedFile) == 5);
static_assert(static_cast<int>(PathType::kPlainFile) == 6);
static_assert(static_cast<int>(PathType::kTooLarge) == 7);

// The largest plain file that is loaded when the host's setting says no
// other: 2 MiB.
inline constexpr int64_t kMaxPlainFileBytes = zovix::kDefaultSizeLimit;
static_assert(kMaxPlainFileBytes == 2 * 1024 * 1024);

}  // namespace trawl

#endif  // TRAWL_CLASSIFY_PATH_TYPE_H_
