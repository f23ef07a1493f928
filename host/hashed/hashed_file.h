// Hashed files: the database's on-disk record store (docs/hashed-file-format.md).
//
// Reader: opens a file read-only (pread only; its one lock stops no
// writer), lists its keys group by group, reads one record by key. It
// never trusts a length or offset before checking it against the file,
// never asserts on file content, and holds memory proportional to one
// group or record (plus the file's small directory), never to the file.
// It reads the commit that was current when it opened, all its life:
// while it is open, writers of this format take no space that commit uses
// (a shared lock on the open file tells them). Where the file system has
// no such locks it moves to a newer commit when a writer reuses space it
// needed.
//
// Writer: inserts, replaces and deletes records under an exclusive file
// lock. Each call (or batch) is atomic: after a crash or a failed write the
// file holds either the state before the call or the state after it.
//
// This unit never prints; it reports through Status.
#ifndef ZOVIX_HOST_HASHED_HASHED_FILE_H_
#define ZOVIX_HOST_HASHED_HASHED_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "values/dyn_array.h"

namespace zovix {
class OsCalls;
}

namespace zovix::hashed {

// The first seven bytes of every hashed file; the eighth is the version.
inline constexpr std::string_view kSignature = "ZVX__HS";

class Status {
 public:
  enum class Code { kOk, kNotFound, kCorruption, kIoError, kInvalidArgument, kBusy };

  Status() = default;
  static Status Ok() { return {}; }
  static Status NotFound(std::string_view why) { return {Code::kNotFound, why}; }
  static Status Corruption(std::string_view why) { return {Code::kCorruption, why}; }
  static Status IoError(std::string_view why) { return {Code::kIoError, why}; }
  static Status InvalidArgument(std::string_view why) { return {Code::kInvalidArgument, why}; }
  static Status Busy(std::string_view why) { return {Code::kBusy, why}; }

  bool ok() const { return code_ == Code::kOk; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsCorruption() const { return code_ == Code::kCorruption; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Status(Code code, std::string_view why) : code_(code), message_(why) {}
  Code code_ = Code::kOk;
  std::string message_;
};

// A key and its record as a scan hands them out, in place: views of the
// reader's own buffers, valid until the next call on the cursor or its
// Reader. Nothing is copied for them.
struct RecordInPlace {
  std::string_view key;
  std::string_view record;
};

// Streams the keys of a file, or its keys with their records, in the
// store's own order (group by group). A cursor must not outlive the Reader
// that made it. Calls on the Reader between two steps are allowed.
class KeyCursor {
 public:
  virtual ~KeyCursor() = default;
  // Ok and the next key in *key, or Ok with *done set at the end. A damaged
  // group, or a group holding damaged records, gives Corruption once (its
  // sound keys are still listed); the cursor can go on with Next after it.
  virtual Status Next(DynArray* key, bool* done) = 0;
  // The same keys as Next, each with its record read and checked once, in
  // the same pass: Ok and both in *out, or Ok with *done at the end. A
  // damaged group gives Corruption with out->key empty, as Next does. A
  // record that cannot be read (a large record whose own extent is damaged
  // or unreadable) gives its status with out->key set and out->record
  // empty; the cursor goes on with the next key.
  virtual Status NextRecord(RecordInPlace* out, bool* done) = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Opens path read-only and checks its header. Corruption for anything
  // that is not a sound hashed file. Every system call goes through os
  // (the real calls when it is null).
  static Status Open(const std::string& path, std::unique_ptr<Reader>* reader,
                     OsCalls* os = nullptr);
  // As Open, for fd, a file the caller has opened for reading (so that a
  // caller that resolved a path safely reads exactly what it opened). The
  // reader owns fd from the call on: it closes it, and so does a failure.
  static Status Adopt(int fd, std::unique_ptr<Reader>* reader, OsCalls* os = nullptr);
  // Another reader of the same open file at the same commit, for another
  // thread: the two share the descriptor and what keeps the commit's space
  // from reuse, and nothing else, so each is used by one thread at a time.
  // The file stays open until the last of them is destroyed.
  virtual std::unique_ptr<Reader> Share() = 0;
  // Ok and the record; NotFound; Corruption for a damaged record or group.
  virtual Status Get(std::string_view key, DynArray* record) = 0;
  // As Get, with the record in place: *record views the reader's own
  // buffer, valid until the next call on the reader or one of its cursors.
  virtual Status Find(std::string_view key, std::string_view* record) = 0;
  virtual std::unique_ptr<KeyCursor> NewKeyCursor() = 0;
  // A cursor over the groups numbered first_group up to end_group only (the
  // store's order is group by group): cursors over consecutive ranges list
  // together what one cursor lists.
  virtual std::unique_ptr<KeyCursor> NewKeyCursor(uint64_t first_group, uint64_t end_group) = 0;
  // The groups of the commit the reader works on.
  virtual uint64_t GroupCount() const = 0;
  // The file's size when that commit was read.
  virtual uint64_t FileBytes() const = 0;
  // True when no writer of this format reuses the space of that commit
  // while the reader (or one it shares its file with) is open: every scan
  // then lists that one commit. False where the file system has no
  // open-file locks.
  virtual bool KeepsItsCommit() const = 0;
};

struct WriterOptions {
  // Every system call goes through os (the real calls when it is null), so
  // that a test can make any of them fail: a full disk, a crash between two
  // writes.
  OsCalls* os = nullptr;
  // Inside a batch, changed groups are kept in memory up to about this many
  // bytes, then written out (still uncommitted) to bound memory.
  uint64_t batch_memory_bytes = uint64_t{64} << 20;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Creates an empty hashed file at path (fails if it exists). The file
  // appears whole or not at all. initial_modulo 0 takes the default.
  static Status Create(const std::string& path, uint32_t initial_modulo = 0, OsCalls* os = nullptr);
  // Opens path for writing, taking the file's writer lock (Busy if held).
  static Status Open(const std::string& path, std::unique_ptr<Writer>* writer);
  static Status Open(const std::string& path, const WriterOptions& options,
                     std::unique_ptr<Writer>* writer);
  // Inserts or replaces. The empty key is refused (InvalidArgument), and so
  // are keys and records over the format's limits. Outside a batch each call
  // is durable and atomic on its own.
  virtual Status Put(std::string_view key, std::string_view record) = 0;
  // As Put, with the record read from next a piece at a time: next fills
  // up to size bytes of buffer and gives the count, 0 at the end of the
  // record, or -1 (errno set) when the input fails. A large record is
  // written out as it arrives, so any record costs one piece of memory; one
  // longer than the format allows is refused (InvalidArgument) at the byte
  // past the limit and changes nothing; a failed input gives IoError and
  // fails the call as a failed write does. The writer's lock is held while
  // next is read.
  virtual Status PutFrom(std::string_view key,
                         const std::function<int64_t(char* buffer, size_t size)>& next) = 0;
  // NotFound when there is no such record.
  virtual Status Delete(std::string_view key) = 0;

  // A batch groups many calls into one atomic, durable commit (one pair of
  // syncs). A call refused for its arguments (InvalidArgument) or a Delete
  // of a missing key (NotFound) changes nothing and the batch goes on; any
  // other failure rolls the whole batch back and ends it, and Commit then
  // has nothing to do. A batch neither committed nor rolled back when the
  // Writer is destroyed is rolled back.
  virtual Status Begin() = 0;
  virtual Status Commit() = 0;
  virtual void Rollback() = 0;

  // Bulk loading. Reserve grows the file at once to the groups that about
  // `records` more records holding `bytes` bytes of keys and records will
  // need, so adding them splits nothing. Keys then written in increasing
  // order of PlaceOf fill one group after another, so a large batch writes
  // each group once, in file order, whatever its memory bound.
  virtual Status Reserve(uint64_t records, uint64_t bytes) = 0;
  virtual uint64_t PlaceOf(std::string_view key) const = 0;

  // Rewrites every group, directory page and large record toward the front
  // of the file, in group order, a few whole commits (each atomic like any
  // other), until the file stops shrinking: the file then holds its records
  // with little free space. Not inside a batch.
  virtual Status Compact() = 0;
};

// Sizes and counts of a file, as zvx stat shows them.
struct FileStats {
  uint32_t version = 0;
  uint64_t file_bytes = 0;  // size on disk
  uint64_t used_bytes = 0;  // up to the allocation mark
  uint64_t free_bytes = 0;  // reusable space below it
  uint64_t records = 0;
  uint64_t groups = 0;
  uint32_t modulo = 0;  // groups of the new file
  uint32_t level = 0;
  uint64_t split = 0;
  uint64_t load_bytes = 0;  // entry bytes in all groups
  uint64_t commit = 0;      // commit number
};

// Reads the header only.
Status StatFile(const std::string& path, FileStats* stats, OsCalls* os = nullptr);
// Verifies every checksum and structure invariant of the file. Each problem
// found is one line in *problems (at most a few hundred); notes that are not
// damage (such as an interrupted last write that was rolled back) go to
// *notes. Corruption when anything is wrong.
Status CheckFile(const std::string& path, std::vector<std::string>* problems,
                 std::vector<std::string>* notes = nullptr, OsCalls* os = nullptr);

}  // namespace zovix::hashed

#endif  // ZOVIX_HOST_HASHED_HASHED_FILE_H_
