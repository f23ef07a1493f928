// Free space of a hashed file: extents below the allocation mark that no
// committed structure uses. Best-fit allocation; neighbours coalesce.
#ifndef ZOVIX_HOST_HASHED_FREE_SPACE_H_
#define ZOVIX_HOST_HASHED_FREE_SPACE_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "host/hashed/format.h"

namespace zovix::hashed {

class FreeSpace {
 public:
  // Adds [offset, offset + length), merging with neighbours. The caller
  // guarantees it overlaps nothing already free.
  void Add(uint64_t offset, uint64_t length) {
    if (length == 0) return;
    bytes_ += length;
    auto next = by_offset_.lower_bound(offset);
    if (next != by_offset_.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == offset) {
        offset = prev->first;
        length += prev->second;
        Erase(prev);
      }
    }
    if (next != by_offset_.end() && offset + length == next->first) {
      length += next->second;
      Erase(next);
    }
    by_offset_.emplace(offset, length);
    by_size_.emplace(length, offset);
  }

  // Takes length bytes from the smallest extent that holds them.
  bool Take(uint64_t length, uint64_t* offset) {
    auto it = by_size_.lower_bound({length, 0});
    if (it == by_size_.end()) return false;
    const auto [have, at] = *it;
    Erase(by_offset_.find(at));
    bytes_ -= have;
    if (have > length) Add(at + length, have - length);
    *offset = at;
    return true;
  }

  // Takes length bytes from the first extent at or after *from that holds
  // them, and moves *from past them: successive calls lay extents out in
  // address order, each free extent looked at once.
  bool TakeInOrder(uint64_t* from, uint64_t length, uint64_t* offset) {
    auto it = by_offset_.upper_bound(*from);
    if (it != by_offset_.begin()) {
      auto prev = std::prev(it);
      if (prev->first + prev->second > *from) it = prev;  // *from lies inside it
    }
    for (; it != by_offset_.end(); ++it) {
      const uint64_t start = std::max(it->first, *from);
      const uint64_t end = it->first + it->second;
      if (end - start < length) continue;
      const auto [at, have] = *it;
      Erase(it);
      bytes_ -= have;
      if (start > at) Add(at, start - at);
      if (end > start + length) Add(start + length, end - start - length);
      *offset = start;
      *from = start + length;
      return true;
    }
    return false;
  }

  // Removes the extent that ends exactly at end, if there is one.
  bool TakeTail(uint64_t end, uint64_t* offset) {
    if (by_offset_.empty()) return false;
    auto last = std::prev(by_offset_.end());
    if (last->first + last->second != end) return false;
    *offset = last->first;
    bytes_ -= last->second;
    Erase(last);
    return true;
  }

  // The start of the free extent that ends exactly at end: false when there
  // is none.
  bool EndingAt(uint64_t end, uint64_t* offset) const {
    auto it = by_offset_.lower_bound(end);
    if (it == by_offset_.begin()) return false;
    --it;
    if (it->first + it->second != end) return false;
    *offset = it->first;
    return true;
  }

  // True when [offset, offset + length) shares a byte with free space.
  bool Overlaps(uint64_t offset, uint64_t length) const {
    auto it = by_offset_.lower_bound(offset + length);
    if (it == by_offset_.begin()) return false;
    --it;
    return it->first + it->second > offset;
  }

  std::vector<format::FreeExtent> List() const {
    std::vector<format::FreeExtent> out;
    out.reserve(by_offset_.size());
    for (const auto& [off, len] : by_offset_) out.push_back({off, len});
    return out;
  }
  uint64_t bytes() const { return bytes_; }
  uint64_t count() const { return by_offset_.size(); }

 private:
  void Erase(std::map<uint64_t, uint64_t>::iterator it) {
    by_size_.erase({it->second, it->first});
    by_offset_.erase(it);
  }
  std::map<uint64_t, uint64_t> by_offset_;
  std::set<std::pair<uint64_t, uint64_t>> by_size_;  // (length, offset)
  uint64_t bytes_ = 0;
};

}  // namespace zovix::hashed

#endif  // ZOVIX_HOST_HASHED_FREE_SPACE_H_
