// A hashed file's records cut into pieces of whole directory pages, each
// read by a reader of its own, so that several threads can search one file.
// Every piece's reader shares the one open file and the one commit of the
// reader the pieces are cut from (Reader::Share): the pieces together list
// that commit, whatever a writer does meanwhile, and the file is never
// opened again by its path.
#ifndef ZOVIX_HOST_FILES_RECORD_PIECES_H_
#define ZOVIX_HOST_FILES_RECORD_PIECES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "host/host.h"

namespace zovix {

// Groups of one piece: whole directory pages, so that a damaged page (which
// a listing steps over whole) lies in one piece and is reported once.
inline constexpr uint64_t kGroupsPerPiece = 256;
// Files of more groups are searched on one thread: every piece's reader
// loads the file's top directory, which grows with the group count, and a
// header may claim far more groups than the file's bytes hold.
inline constexpr uint64_t kMaxGroupsToSplit = uint64_t{1} << 22;

// Pieces covering every group of reader's commit, the last one open-ended
// (a reader without the lock may move to a commit with more groups); empty
// when the file has too few groups to be worth it, or too many, or groups
// that are mostly empty (fewer than kMinBytesPerGroup of the file's bytes
// each). path names the file in error lines.
inline constexpr uint64_t kMinBytesPerGroup = 512;
std::vector<std::unique_ptr<RecordPiece>> CutIntoPieces(hashed::Reader& reader,
                                                        const std::string& path);

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_RECORD_PIECES_H_
