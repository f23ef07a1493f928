// The open readers of the hashed files a run uses, by file handle.
//
// A run never closes a database file and a walk may meet thousands of
// hashed files, so only so many keep their reader (and its descriptor)
// open: a number taken from the process's descriptor limit, leaving the
// descriptors the rest of the run needs. Past it, and whenever an open
// fails for want of descriptors, the least recently used idle reader is
// closed; its file is opened again when it is next used. A reader that a
// live key cursor walks is never closed. This unit never prints.
#ifndef ZOVIX_HOST_FILES_READER_CACHE_H_
#define ZOVIX_HOST_FILES_READER_CACHE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "host/host.h"
#include "host/os_calls.h"

namespace zovix {

class ReaderCache {
 public:
  // Readers kept open at most, whatever the limit.
  static constexpr size_t kMaxOpenReaders = 32;
  // Descriptors a run needs beside its readers: the standard streams, the
  // walk's folder and file, a print job's pipe, and a margin.
  static constexpr size_t kReservedDescriptors = 8;

  // Readers make their system calls through os. capacity 0: taken from
  // RLIMIT_NOFILE (CapacityForLimit).
  explicit ReaderCache(OsCalls& os, size_t capacity = 0);
  ~ReaderCache();
  ReaderCache(const ReaderCache&) = delete;
  ReaderCache& operator=(const ReaderCache&) = delete;

  // Half of what the descriptor limit leaves beside the reserved ones, at
  // least one and at most kMaxOpenReaders.
  static size_t CapacityForLimit(unsigned long long descriptor_limit);
  size_t capacity() const { return capacity_; }

  // Makes a reader of the file open_file opens (a descriptor, or -1 with
  // errno set), first closing an idle reader when the cache is full, and
  // again each time the open fails for want of descriptors.
  hashed::Status Open(const std::function<int()>& open_file,
                      std::unique_ptr<hashed::Reader>* reader);
  // Keeps reader as handle's.
  void Insert(FileHandle handle, std::unique_ptr<hashed::Reader> reader);
  // handle's reader if it is open (and now the most recently used), else null.
  hashed::Reader* Find(FileHandle handle);
  // Closes handle's reader, if open, whatever its pins.
  void Remove(FileHandle handle);
  // A pinned reader is never closed; pins count.
  void Pin(FileHandle handle);
  void Unpin(FileHandle handle);
  size_t open_count() const { return open_.size(); }

 private:
  struct Entry {
    FileHandle handle = 0;
    std::unique_ptr<hashed::Reader> reader;
    int pins = 0;
  };
  Entry* EntryOf(FileHandle handle);
  // Closes the least recently used idle reader; false when none is idle.
  bool CloseIdle();

  OsCalls& os_;
  size_t capacity_;
  std::vector<Entry> open_;  // least recently used first
};

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_READER_CACHE_H_
