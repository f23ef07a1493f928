// Reading the committed state of a hashed file: preamble, the current
// header slot and the directory of directory pages. Shared by the reader,
// the writer and the checker. Every offset and length is checked against
// the file size and the allocation mark before it is used.
#ifndef ZOVIX_HOST_HASHED_FILE_STATE_H_
#define ZOVIX_HOST_HASHED_FILE_STATE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"

namespace zovix::hashed {

// A file the store has open, and the system calls that reach it.
struct OpenFile {
  OsCalls* os;
  int fd;
};

// The calls to use: os, or the real ones when it is null.
inline OsCalls* CallsOr(OsCalls* os) { return os != nullptr ? os : &RealOsCalls::Instance(); }

// The directory: one Ref per directory page. Only the pages that hold a
// group are kept, so memory follows the pages in use, not the group count
// a header names, and a scan passes a run of empty pages in one step.
class Directory {
 public:
  Directory() = default;
  explicit Directory(const std::vector<format::Ref>& dense);

  uint64_t size() const { return pages_; }
  // The page's Ref; none for a page whose groups are all empty.
  format::Ref operator[](uint64_t page) const;
  // The first page at or after page that holds a group; size() when none.
  uint64_t NextUsed(uint64_t page) const;
  std::vector<format::Ref> Dense() const;

 private:
  friend Status ReadDirectory(const OpenFile& file, uint64_t limit, const format::Slot& slot,
                              Directory* dir);
  uint64_t pages_ = 0;
  std::vector<uint64_t> used_;     // numbers of the pages in use, ascending; empty when all are
  std::vector<format::Ref> refs_;  // their Refs
};

struct FileState {
  format::Preamble pre;
  format::Slot slot;         // the current (valid, newest) slot
  int active = 0;            // its index, 0 or 1
  bool other_valid = false;  // the other slot decodes
  Directory top;             // one ref per directory page
  uint64_t file_size = 0;    // taken after the slot was read, so it covers that commit
};

// Opens path for the store, access O_RDONLY or O_RDWR. A FIFO or device
// put in the file's place is never waited on: the open itself does not
// block (O_NONBLOCK, O_NOCTTY), the opened descriptor must be a regular
// file, and only then does it go back to blocking. IoError ("cannot open
// PATH: ...") otherwise, with nothing left open.
Status OpenStoreFile(OsCalls* os, const std::string& path, int access, int* fd);

// Holds a shared lock on kReaderLockOffset through the file's open file
// description, which lasts while any descriptor of it is open: a writer of
// this format then takes no space that a commit the reader may be on still
// uses. Taken before the header slot is read. false when the file system
// has no such locks (the reader then moves to newer commits instead).
bool HoldReaderLock(const OpenFile& file);
// True when some reader holds that lock: the commit being built must not
// reuse free space or give back the end of the file. False when the file
// system cannot say.
bool ReadersHoldLock(const OpenFile& file);

// Reads exactly n bytes at off, going on after short and interrupted
// reads; false at the end of the file (errno 0) or on an error.
bool ReadFull(const OpenFile& file, char* buffer, uint64_t n, uint64_t off);

// Loads the committed state. Corruption when the file is not a sound hashed
// file; IoError when it cannot be read. The size, header and directory come
// from one commit: when a writer commits (and reuses space) during the load,
// the load starts again on the newer commit.
Status LoadFileState(const OpenFile& file, FileState* state);

// Reads and checks the directory a slot names, a piece at a time, so that
// a directory of empty pages costs no memory.
Status ReadDirectory(const OpenFile& file, uint64_t limit, const format::Slot& slot,
                     Directory* dir);

// The commit number of the current header slot, read afresh (0 when
// neither slot is valid): a caller that met damage compares it with the
// commit it worked on to tell reuse by a writer from real damage.
uint64_t CurrentCommit(const OpenFile& file, uint32_t modulo);

// The first byte past what a state may use: its allocation mark, or the
// end of the file when that comes first.
inline uint64_t Limit(const FileState& state) {
  return state.slot.end < state.file_size ? state.slot.end : state.file_size;
}

// True when ref lies wholly inside [kDataStart, limit).
bool RefInBounds(uint64_t limit, const format::Ref& ref);

// Names a structure in an error text ("group 12"); the text is only built
// when an error needs it.
struct Label {
  Label(const char* k) : kind(k) {}  // NOLINT: implicit by design
  Label(const char* k, uint64_t n) : kind(k), number(n), numbered(true) {}
  std::string str() const { return numbered ? kind + (" " + std::to_string(number)) : kind; }
  const char* kind;
  uint64_t number = 0;
  bool numbered = false;
};

// Reads the extent ref points to, bounds-checked, without its checksum.
Status ReadUnchecked(const OpenFile& file, uint64_t limit, const format::Ref& ref,
                     const Label& what, std::string* out);
// Reads the extent ref points to and checks its checksum. what names it in
// the error ("group 12", "directory page 3").
Status ReadExtent(const OpenFile& file, uint64_t limit, const format::Ref& ref, const Label& what,
                  std::string* out);

// Checks a large record's extent against its checksum a piece at a time,
// holding one piece; runs of a sparse file that hold no data are counted
// as the zeros they read as, without reading them.
Status VerifyRecordExtent(const OpenFile& file, uint64_t limit, const format::Ref& ref,
                          const Label& what);
// Reads a large record's extent into the buffer make_room(length) gives,
// and checks it. The bytes are read only when there is room for them:
// an extent that lies partly over a hole is checked first (as
// VerifyRecordExtent does), so a record that claims more than the file
// holds costs no memory; a make_room that throws std::bad_alloc gives
// IoError ("not enough memory ..."), the file and the reader unharmed.
Status ReadRecordExtent(const OpenFile& file, uint64_t limit, const format::Ref& ref,
                        const Label& what, const std::function<char*(size_t)>& make_room);

// Reads group g's extent, bounds-checked, without its checksum: its header
// first, then the rest a piece at a time, measuring each entry as it
// arrives. A damaged or hostile group thus costs the bytes up to its first
// impossible entry, not the length its Ref claims, and memory follows the
// bytes read. DecodeGroup then checks the whole.
Status ReadGroupExtent(const OpenFile& file, uint64_t limit, const format::Ref& ref, uint64_t g,
                       std::string* out);

// The directory page index of a group and the group's place in it.
inline uint64_t PageOf(uint64_t group) { return group / format::kDirFanout; }
inline uint64_t SlotIn(uint64_t group) { return group % format::kDirFanout; }

}  // namespace zovix::hashed

#endif  // ZOVIX_HOST_HASHED_FILE_STATE_H_
