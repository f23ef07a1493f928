// Hashed files: the database's on-disk record store (docs/hashed-file-format.md).
//
// Reader: opens a file read-only, lists its keys group by group, reads one
// record by key. It never trusts a length or offset before checking it
// against the file, never asserts on file content, and holds memory
// proportional to one group or record, never to the file.
//
// Writer: inserts, replaces and deletes records under an exclusive file
// lock. Each call is atomic: after a crash or a failed write the file holds
// either the state before the call or the state after it.
//
// This unit never prints; it reports through Status.
#ifndef ZOVIX_HOST_HASHED_HASHED_FILE_H_
#define ZOVIX_HOST_HASHED_HASHED_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "values/dyn_array.h"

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
  static Status InvalidArgument(std::string_view why) {
    return {Code::kInvalidArgument, why};
  }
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

// Streams the keys of a file in the store's own order (group by group).
class KeyCursor {
 public:
  virtual ~KeyCursor() = default;
  // Ok and the next key in *key, or Ok with *done set at the end. A damaged
  // group gives Corruption; the cursor can go on with Next after it.
  virtual Status Next(DynArray* key, bool* done) = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Opens path read-only and checks its header. Corruption for anything
  // that is not a sound hashed file.
  static Status Open(const std::string& path, std::unique_ptr<Reader>* reader);
  // Ok and the record; NotFound; Corruption for a damaged record or group.
  virtual Status Get(std::string_view key, DynArray* record) = 0;
  virtual std::unique_ptr<KeyCursor> NewKeyCursor() = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Creates an empty hashed file at path (fails if it exists).
  static Status Create(const std::string& path, uint32_t initial_modulo = 0);
  // Opens path for writing, taking the file's writer lock (Busy if held).
  static Status Open(const std::string& path, std::unique_ptr<Writer>* writer);
  // Inserts or replaces. The empty key is refused (InvalidArgument).
  virtual Status Put(std::string_view key, std::string_view record) = 0;
  // NotFound when there is no such record.
  virtual Status Delete(std::string_view key) = 0;
};

}  // namespace zovix::hashed

#endif  // ZOVIX_HOST_HASHED_HASHED_FILE_H_
