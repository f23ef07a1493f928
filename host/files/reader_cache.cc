/*
 * Keeps open readers in a vector ordered by last use: Insert appends, Find rotates its hit to the
 * back, and CloseIdle erases the first unpinned entry from the front. Open only makes a reader,
 * which counts towards the capacity once Insert has it. When every reader is pinned nothing can be
 * closed, so the count may pass the capacity.
 */
#include "host/files/reader_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zovix {

ReaderCache::ReaderCache(OsCalls& os, size_t capacity) : os_(os), capacity_(capacity) {
  if (capacity_ == 0) {
    struct rlimit limit {};
    const bool known =
        os_.ResourceLimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    capacity_ = known ? CapacityForLimit(limit.rlim_cur) : kMaxOpenReaders;
  }
}

ReaderCache::~ReaderCache() = default;

size_t ReaderCache::CapacityForLimit(unsigned long long descriptor_limit) {
  // Tested before the subtraction, which would wrap for a limit under 8. A limit of 10 gives 1, 64
  // gives (64 - 8) / 2 = 28, and 72 or more gives 32.
  if (descriptor_limit <= kReservedDescriptors + 2) return 1;
  const unsigned long long half = (descriptor_limit - kReservedDescriptors) / 2;
  return static_cast<size_t>(std::min<unsigned long long>(half, kMaxOpenReaders));
}

hashed::Status ReaderCache::Open(const std::function<int()>& open_file,
                                 std::unique_ptr<hashed::Reader>* reader) {
  if (open_.size() >= capacity_) CloseIdle();
  for (;;) {
    errno = 0;
    const int fd = open_file();
    if (fd >= 0) return hashed::Reader::Adopt(fd, reader, &os_);
    const int error = errno;
    // Each retry has closed one idle reader, so the retries for want of descriptors end when only
    // pinned readers are left.
    if ((error != EMFILE && error != ENFILE) || !CloseIdle()) {
      errno = error;
      return hashed::Status::IoError(std::strerror(error));
    }
  }
}

void ReaderCache::Insert(FileHandle handle, std::unique_ptr<hashed::Reader> reader) {
  if (Entry* entry = EntryOf(handle)) {
    // The entry keeps its pins and its place in the order; the former reader is destroyed.
    entry->reader = std::move(reader);
    return;
  }
  if (open_.size() >= capacity_) CloseIdle();
  open_.push_back(Entry{handle, std::move(reader), 0});
}

// Leaves the order alone, unlike Find, so pinning does not count as a use.
ReaderCache::Entry* ReaderCache::EntryOf(FileHandle handle) {
  auto it = std::find_if(open_.begin(), open_.end(),
                         [handle](const Entry& e) { return e.handle == handle; });
  return it == open_.end() ? nullptr : &*it;
}

hashed::Reader* ReaderCache::Find(FileHandle handle) {
  auto it = std::find_if(open_.begin(), open_.end(),
                         [handle](const Entry& e) { return e.handle == handle; });
  if (it == open_.end()) return nullptr;
  std::rotate(it, it + 1, open_.end());
  return open_.back().reader.get();
}

void ReaderCache::Remove(FileHandle handle) {
  std::erase_if(open_, [handle](const Entry& e) { return e.handle == handle; });
}

void ReaderCache::Pin(FileHandle handle) {
  if (Entry* entry = EntryOf(handle)) ++entry->pins;
}

void ReaderCache::Unpin(FileHandle handle) {
  if (Entry* entry = EntryOf(handle); entry != nullptr && entry->pins > 0) --entry->pins;
}

bool ReaderCache::CloseIdle() {
  auto it = std::find_if(open_.begin(), open_.end(), [](const Entry& e) { return e.pins == 0; });
  if (it == open_.end()) return false;
  open_.erase(it);
  return true;
}

}  // namespace zovix
