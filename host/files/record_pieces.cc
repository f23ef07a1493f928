/*
 * Cuts a large hashed file into runs of kGroupsPerPiece groups, each a RecordPiece holding its own
 * shared reader. A piece makes its cursor at the first ReadNextRecord and drops cursor and reader
 * when its groups are exhausted, after which every call returns 0.
 */
#include "host/files/record_pieces.h"

#include <limits>
#include <utility>

#include "host/core/host_errors.h"
#include "host/files/key_lists.h"

namespace zovix {
namespace {

class HashedRecordPiece final : public RecordPiece {
 public:
  HashedRecordPiece(std::unique_ptr<hashed::Reader> reader, const std::string& path,
                    uint64_t first_group, uint64_t end_group)
      : reader_(std::move(reader)), path_(path), first_group_(first_group), end_group_(end_group) {}

  int ReadNextRecord(Host& host, DynArray& key, std::string_view& record, int& outcome) override {
    HostErrors errors(host);
    if (reader_ == nullptr) return 0;
    if (cursor_ == nullptr) cursor_ = reader_->NewKeyCursor(first_group_, end_group_);
    if (NextRecordOf(*cursor_, path_, errors, key, record, outcome)) return 1;
    cursor_.reset();  // before its reader
    reader_.reset();  // the piece's buffers go at its end
    return 0;
  }

 private:
  std::unique_ptr<hashed::Reader> reader_;
  const std::string path_;
  const uint64_t first_group_;
  const uint64_t end_group_;
  // Declared after reader_, so a piece destroyed midway also drops the cursor before its reader.
  std::unique_ptr<hashed::KeyCursor> cursor_;
};

}  // namespace

std::vector<std::unique_ptr<RecordPiece>> CutIntoPieces(hashed::Reader& reader,
                                                        const std::string& path) {
  std::vector<std::unique_ptr<RecordPiece>> pieces;
  const uint64_t groups = reader.GroupCount();
  // Dividing the file size avoids an overflow in the product: 1000 groups are cut only when the
  // file has at least 512000 bytes.
  if (groups <= kGroupsPerPiece || groups > kMaxGroupsToSplit ||
      groups > reader.FileBytes() / kMinBytesPerGroup) {
    return pieces;
  }
  for (uint64_t first = 0; first < groups; first += kGroupsPerPiece) {
    // With 600 groups the pieces start at 0, 256 and 512, and the last ends at the largest
    // uint64_t instead of 600.
    const bool last = first + kGroupsPerPiece >= groups;
    const uint64_t end = last ? std::numeric_limits<uint64_t>::max() : first + kGroupsPerPiece;
    pieces.push_back(std::make_unique<HashedRecordPiece>(reader.Share(), path, first, end));
  }
  return pieces;
}

}  // namespace zovix
