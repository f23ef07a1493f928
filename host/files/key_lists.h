// The key lists of the database-file services, one class per kind: the
// keys of a text (named keys, the select list), the entry names of a
// directory, and the keys of a hashed file with, on request, their records
// in place. A list hands out each key once, in order, then is spent.
//
// Lists report problems through the ErrorSink, one line each; they never
// end the run.
#ifndef ZOVIX_HOST_FILES_KEY_LISTS_H_
#define ZOVIX_HOST_FILES_KEY_LISTS_H_

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/error_sink.h"
#include "host/files/held_folders.h"
#include "host/files/reader_cache.h"
#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "values/dyn_array.h"

namespace zovix {

class HashedKeyList;

class KeyList {
 public:
  virtual ~KeyList() = default;
  // True and the next key; false at the end.
  virtual bool Next(DynArray& key) = 0;
  // The list as the keys of a hashed file, or null: asked once per record
  // of a search, so a virtual call rather than a cast.
  virtual HashedKeyList* AsHashed() { return nullptr; }
};

// Keys separated by one byte, in a text that several lists may share.
class TextKeyList final : public KeyList {
 public:
  TextKeyList(std::shared_ptr<const std::string> text, char separator)
      : text_(std::move(text)), separator_(separator) {}
  bool Next(DynArray& key) override;

 private:
  std::shared_ptr<const std::string> text_;
  char separator_;
  size_t position_ = 0;
  bool spent_ = false;
};

// A directory's entry names in byte order, once each, without "." and "..".
class NameKeyList final : public KeyList {
 public:
  // Reads dir to its end, or until it has more than most_names names, and
  // closes it. A name that holds a mark byte cannot travel as one key: it
  // is left out with a line saying so. A failure part way keeps the names
  // read so far.
  NameKeyList(OsCalls& os, DIR* dir, const std::string& path, ErrorSink& errors,
              size_t most_names = SIZE_MAX);
  // false when the listing stopped at most_names: the list is not the
  // folder's and is not sorted.
  bool whole() const { return whole_; }
  bool Next(DynArray& key) override;
  // The types the listing gave its entries, sharing the list's names; none
  // when the list is not whole.
  ListedTypes Types() const;

 private:
  // In byte order once whole; given up when spent, and shared meanwhile with the
  // types the held folder keeps.
  std::shared_ptr<ListedNames> names_ = std::make_shared<ListedNames>();
  size_t next_ = 0;
  bool whole_ = true;
};

// The names of the held folder dir_fd, listed from a fresh descriptor of it
// ("." from it), so that each listing starts at the first entry and the
// folder stays held after it; path names the folder in lines. nullptr with
// errno set when the folder cannot be listed. most_names: as for NameKeyList.
std::unique_ptr<NameKeyList> ListHeldFolder(OsCalls& os, int dir_fd, const std::string& path,
                                            ErrorSink& errors, size_t most_names = SIZE_MAX);

// The keys of a hashed file in the store's order, keeping its reader open
// (pinned in the cache) while the list lasts.
class HashedKeyList final : public KeyList {
 public:
  HashedKeyList(hashed::Reader& reader, ReaderCache& cache, FileHandle file,
                const std::string& path, ErrorSink& errors);
  ~HashedKeyList() override;
  bool Next(DynArray& key) override;
  HashedKeyList* AsHashed() override { return this; }
  // The next key with its record in place (a view valid until the next
  // call on the file's services): true with outcome 1 and the record, or
  // with outcome 2 when the record is damaged (a line has said so); false
  // at the end.
  bool NextRecord(DynArray& key, std::string_view& record, int& outcome);
  FileHandle file() const { return file_; }
  // Nothing has been taken from the list yet.
  bool untouched() const { return untouched_; }

 private:
  std::unique_ptr<hashed::KeyCursor> cursor_;
  bool untouched_ = true;
  ReaderCache& cache_;
  FileHandle file_;
  std::string path_;
  ErrorSink& errors_;
};

// The next record of a hashed file's cursor, as HashedKeyList::NextRecord
// gives it: the same keys, outcomes and lines whoever walks the cursor.
bool NextRecordOf(hashed::KeyCursor& cursor, const std::string& path, ErrorSink& errors,
                  DynArray& key, std::string_view& record, int& outcome);
// Writes the line for a group that cannot be listed; true when the listing
// can step over it.
bool ReportListingError(ErrorSink& errors, const std::string& path, const hashed::Status& status);

// The outcome of a failed hashed-file read, after the line that names the
// record: 0 for a missing record (no line), 2 otherwise.
int RecordReadFailure(ErrorSink& errors, const std::string& path, std::string_view key,
                      const hashed::Status& status);

// 'text', quoted as error lines quote names.
std::string Quoted(std::string_view text);

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_KEY_LISTS_H_
