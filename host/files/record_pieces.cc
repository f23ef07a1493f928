#include "host/files/record_pieces.h"

#include <limits>
#include <utility>

#include "host/core/host_errors.h"
#include "host/files/key_lists.h"

namespace zovix {
namespace {

class HashedRecordPiece final : public RecordPiece {
 public:
  HashedRecordPiece(OsCalls& os, std::string path, uint64_t first_group, uint64_t end_group)
      : os_(os), path_(std::move(path)), first_group_(first_group), end_group_(end_group) {}

  int ReadNextRecord(Host& host, DynArray& key, std::string_view& record, int& outcome) override {
    HostErrors errors(host);
    if (spent_) return 0;
    if (cursor_ == nullptr) {
      const hashed::Status status = hashed::Reader::Open(path_, &reader_, &os_);
      if (!status.ok()) {
        errors.ErrorLine("Error: Unable to reopen file " + Quoted(path_) + ": " + status.message());
        spent_ = true;
        return 0;
      }
      cursor_ = reader_->NewKeyCursor(first_group_, end_group_);
    }
    if (NextRecordOf(*cursor_, path_, errors, key, record, outcome)) return 1;
    spent_ = true;
    cursor_.reset();  // before its reader
    reader_.reset();
    return 0;
  }

 private:
  OsCalls& os_;
  const std::string path_;
  const uint64_t first_group_;
  const uint64_t end_group_;
  std::unique_ptr<hashed::Reader> reader_;
  std::unique_ptr<hashed::KeyCursor> cursor_;
  bool spent_ = false;
};

}  // namespace

std::vector<std::unique_ptr<RecordPiece>> CutIntoPieces(OsCalls& os, const std::string& path,
                                                        uint64_t groups, uint64_t file_bytes) {
  std::vector<std::unique_ptr<RecordPiece>> pieces;
  if (groups <= kGroupsPerPiece || groups > kMaxGroupsToSplit ||
      groups > file_bytes / kMinBytesPerGroup) {
    return pieces;
  }
  for (uint64_t first = 0; first < groups; first += kGroupsPerPiece) {
    const bool last = first + kGroupsPerPiece >= groups;
    const uint64_t end = last ? std::numeric_limits<uint64_t>::max() : first + kGroupsPerPiece;
    pieces.push_back(std::make_unique<HashedRecordPiece>(os, path, first, end));
  }
  return pieces;
}

}  // namespace zovix
