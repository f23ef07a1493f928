// DirLevel: one open level of the path walk, and EntryNames, the names it
// works through.
//
// The walk keeps its open levels in SearchState::dir_stack, the command-line
// level first and the directory being walked last, so dir_stack.size() is
// the depth. A level is made whole when the walk starts (the command words)
// or descends into a directory (its listing, read in full before the first
// name is classified); afterwards only entry_index moves, by one per entry
// taken. A level leaves the stack when its entries run out, and with it its
// names and its directory's host file: the walk holds nothing for levels it
// has left, so its memory follows the open levels, not the folders walked.
//
// Everything here is plain data and never calls the host, so code that
// looks ahead of the walk (entries it is about to take) can read the top
// level's names from entry_index on.
#ifndef TRAWL_DIR_LEVEL_H_
#define TRAWL_DIR_LEVEL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace trawl {

// Names in order, kept back to back in one buffer: a listing of many
// entries costs two allocations, not one per name, and 4 bytes a name
// beside its bytes. A copy shares the buffer (the walk's level and the work
// ahead of it read the same names); Add on a shared list copies it first.
class EntryNames {
 public:
  void Add(std::string_view name) {
    if (held_ == nullptr) {
      held_ = std::make_shared<Held>();
    } else if (held_.use_count() > 1) {
      held_ = std::make_shared<Held>(*held_);
    }
    Held& held = *held_;
    held.bytes.append(name);
    const size_t end = held.bytes.size();
    while (end >> 32 > held.wraps.size()) held.wraps.push_back(held.ends.size());
    held.ends.push_back(static_cast<uint32_t>(end));
  }
  size_t size() const { return held_ == nullptr ? 0 : held_->ends.size(); }
  // Bytes held, for memory budgets.
  size_t bytes() const {
    return held_ == nullptr ? 0
                            : held_->bytes.capacity() + held_->ends.capacity() * sizeof(uint32_t);
  }
  bool empty() const { return size() == 0; }
  // Name i, 0 <= i < size(); valid until the next Add.
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : EndOf(i - 1);
    return std::string_view(held_->bytes).substr(begin, EndOf(i) - begin);
  }

 private:
  struct Held {
    std::string bytes;
    // Where each name ends in bytes, the low 32 bits; wraps holds the first
    // name of each further 4 GiB, so that the high bits of name i's end
    // are the number of wraps at or before it (almost always none).
    std::vector<uint32_t> ends;
    std::vector<size_t> wraps;
  };
  size_t EndOf(size_t i) const {
    const std::vector<size_t>& wraps = held_->wraps;
    const size_t high =
        wraps.empty() ? 0 : std::upper_bound(wraps.begin(), wraps.end(), i) - wraps.begin();
    return high << 32 | held_->ends[i];
  }
  std::shared_ptr<Held> held_;
};

struct DirLevel {
  // The directory whose entries the level holds, exactly as the walk formed
  // its path; "" for the command-line level, whose names are paths.
  std::string dir_prefix;
  EntryNames entry_names;  // listing order; command-line order for level 1
  size_t entry_index = 0;  // the entry to take next, from 0
  // The host's handle of the opened directory, held while the level is
  // walked (the host resolves the entries from it) and closed when the
  // level ends; 0 for the command-line level, and while the folder is let
  // go.
  zovix::FileHandle dir_file = 0;
  // A level far above the one being walked may let its folder go, to keep
  // the descriptors held bounded; it is opened again when the walk comes
  // back to the level, and must then be the same folder (device and inode
  // as when it was let go).
  bool let_go = false;
  uint64_t device = 0;
  uint64_t inode = 0;

  bool AtEnd() const { return entry_index >= entry_names.size(); }
};

}  // namespace trawl

#endif  // TRAWL_DIR_LEVEL_H_
