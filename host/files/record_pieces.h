// A hashed file's records cut into pieces of whole directory pages, each
// read by a reader of its own, so that several threads can search one file.
// A piece opens its reader when first read and closes it at its end, so a
// run holds a descriptor only for the pieces being read.
#ifndef ZOVIX_HOST_FILES_RECORD_PIECES_H_
#define ZOVIX_HOST_FILES_RECORD_PIECES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "host/host.h"
#include "host/os_calls.h"

namespace zovix {

// Groups of one piece: whole directory pages, so that a damaged page (which
// a listing steps over whole) lies in one piece and is reported once.
inline constexpr uint64_t kGroupsPerPiece = 256;
// Files of more groups are searched on one thread: every piece's reader
// loads the file's top directory, which grows with the group count, and a
// header may claim far more groups than the file's bytes hold.
inline constexpr uint64_t kMaxGroupsToSplit = uint64_t{1} << 22;

// Pieces covering every group of a file of `groups` groups, the last one
// open-ended (a file that grows meanwhile is still covered); empty when the
// file has too few groups to be worth it, or too many, or groups that
// are mostly empty (fewer than kMinBytesPerGroup of file_bytes each).
inline constexpr uint64_t kMinBytesPerGroup = 512;
std::vector<std::unique_ptr<RecordPiece>> CutIntoPieces(OsCalls& os, const std::string& path,
                                                        uint64_t groups, uint64_t file_bytes);

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_RECORD_PIECES_H_
