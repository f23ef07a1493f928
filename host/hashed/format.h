// The hashed-file layout: constants and encoding helpers shared by the
// reader, the writer and the checker (docs/hashed-file-format.md).
//
// Everything on disk is little-endian. Decoding functions take a byte span
// and never read past it; they report failure instead of trusting a length.
#ifndef ZOVIX_HOST_HASHED_FORMAT_H_
#define ZOVIX_HOST_HASHED_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "values/crc32c.h"

namespace zovix::hashed::format {

// ---- File regions -------------------------------------------------------
inline constexpr uint8_t kVersion = 1;
inline constexpr uint64_t kPreambleOffset = 0;
inline constexpr size_t kPreambleBytes = 32;
inline constexpr uint64_t kSlotSpacing = 4096;  // each header slot in its own 4 KiB block
inline constexpr uint64_t kSlotOffset[2] = {kSlotSpacing, 2 * kSlotSpacing};
inline constexpr size_t kSlotBytes = 100;
inline constexpr uint64_t kDataStart = 3 * kSlotSpacing;  // first extent byte

// ---- Limits ---------------------------------------------------------------
inline constexpr size_t kMaxKeyBytes = 65'535;
inline constexpr uint64_t kMaxRecordBytes = (uint64_t{1} << 31) - 1;  // 2 GiB - 1
// Records up to this size live inside their group; larger ones in an extent
// of their own that the group entry points to.
inline constexpr size_t kMaxInlineRecordBytes = 2048;
// The file grows by one group each time the entry bytes exceed this many
// bytes per group on average.
inline constexpr uint64_t kSplitLoadBytes = 6144;
inline constexpr uint32_t kDefaultModulo = 8;
inline constexpr uint32_t kMaxModulo = uint32_t{1} << 24;
inline constexpr uint32_t kMaxLevel = 40;
inline constexpr uint64_t kDefaultSeed = 0x5A56585F48534831ull;  // "ZVX_HSH1"
// Groups per directory page.
inline constexpr uint64_t kDirFanout = 256;
// The byte a reader holds a shared open-file lock on while it is open, far
// past any data (a lock needs no byte of the file), and which a writer
// asks about before it reuses space (docs/hashed-file-format.md, "Readers
// during writes").
inline constexpr uint64_t kReaderLockOffset = uint64_t{1} << 62;
// Sanity bounds a reader applies before allocating for an extent.
inline constexpr uint64_t kMaxGroupExtentBytes = uint64_t{1} << 30;

// ---- Extents --------------------------------------------------------------
// Every extent except a large record starts with this header.
inline constexpr size_t kExtentHeaderBytes = 16;
inline constexpr uint32_t kTagGroup = 0x31505247;  // "GRP1"
inline constexpr uint32_t kTagDir = 0x31524944;    // "DIR1"
inline constexpr uint32_t kTagTop = 0x31504F54;    // "TOP1"
inline constexpr uint32_t kTagFree = 0x31455246;   // "FRE1"
inline constexpr size_t kRefBytes = 16;
inline constexpr size_t kFreeEntryBytes = 16;
inline constexpr uint64_t kDirExtentBytes = kExtentHeaderBytes + kDirFanout * kRefBytes;
// The directory's length is held in a 32-bit Ref, which bounds the number
// of directory pages and so of groups. A header that names more groups
// describes a file that cannot exist.
inline constexpr uint64_t kMaxDirPages = (uint64_t{UINT32_MAX} - kExtentHeaderBytes) / kRefBytes;
inline constexpr uint64_t kMaxGroups = kMaxDirPages * kDirFanout;
// Group entry: key length (4), kind (1), record length (4), checksum of the
// key and inline record bytes (4), then for a separate record its offset
// (8) and checksum (4); then the key, then an inline record's bytes.
inline constexpr size_t kEntryFixedBytes = 13;
inline constexpr size_t kEntryRefBytes = 12;
inline constexpr uint8_t kKindInline = 0;
inline constexpr uint8_t kKindSeparate = 1;

// A pointer to an extent with the extent's checksum. offset 0 means none.
struct Ref {
  uint64_t offset = 0;
  uint32_t length = 0;
  uint32_t crc = 0;
  bool none() const { return offset == 0; }
  bool operator==(const Ref&) const = default;
};

// ---- Little-endian helpers ----------------------------------------------
inline void Put32(std::string* out, uint32_t v) {
  char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
  out->append(b, 4);
}
inline void Put64(std::string* out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
  out->append(b, 8);
}
inline uint32_t Get32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline uint64_t Get64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void PutRef(std::string* out, const Ref& r) {
  Put64(out, r.offset);
  Put32(out, r.length);
  Put32(out, r.crc);
}
inline Ref GetRef(const char* p) { return {Get64(p), Get32(p + 8), Get32(p + 12)}; }

// A bounds-checked reader over a byte span.
class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : p_(bytes.data()), left_(bytes.size()) {}
  bool Read32(uint32_t* v) {
    return Take(4, [&](const char* p) { *v = Get32(p); });
  }
  bool Read64(uint64_t* v) {
    return Take(8, [&](const char* p) { *v = Get64(p); });
  }
  bool Read8(uint8_t* v) {
    return Take(1, [&](const char* p) { *v = static_cast<unsigned char>(*p); });
  }
  bool ReadBytes(uint64_t n, std::string_view* v) {
    return Take(n, [&](const char* p) { *v = std::string_view(p, n); });
  }
  size_t left() const { return left_; }

 private:
  template <typename F>
  bool Take(uint64_t n, F f) {
    if (n > left_) return false;
    f(p_);
    p_ += n;
    left_ -= n;
    return true;
  }
  const char* p_;
  size_t left_;
};

// ---- Checksum and hash ----------------------------------------------------
// CRC-32C (Castagnoli): values/crc32c.h.
using ::zovix::Crc32c;
using ::zovix::Crc32cBatch;
// Crc32c(n zero bytes, crc) without the bytes: a large record over a hole
// in a sparse file is checked without reading the hole.
uint32_t Crc32cOverZeros(uint64_t n, uint32_t crc);
// The key hash that places a key in its group (see the format document).
uint64_t HashKey(uint64_t seed, std::string_view key);

// ---- Preamble and header slots -------------------------------------------
struct Preamble {
  uint8_t version = kVersion;
  uint64_t seed = kDefaultSeed;
  uint32_t modulo = kDefaultModulo;  // groups of a new file (N0)
};
std::string EncodePreamble(const Preamble& p);
// False when the bytes are not a preamble this code can read.
bool DecodePreamble(std::string_view bytes, Preamble* p, std::string* why);

struct Slot {
  uint64_t seq = 0;     // commit number; the valid slot with the larger one is current
  uint32_t level = 0;   // L
  uint64_t split = 0;   // p, the next group to split
  uint64_t groups = 0;  // N0 * 2^L + p
  uint64_t records = 0;
  uint64_t load = 0;          // encoded bytes of all group entries
  uint64_t end = kDataStart;  // allocation high-water mark
  Ref top;                    // directory of directory pages
  Ref free;                   // free-space list
  uint64_t free_bytes = 0;
};
std::string EncodeSlot(const Slot& s);
bool DecodeSlot(std::string_view bytes, Slot* s);

// The group a hash belongs to under the slot's linear-hashing state.
inline uint64_t GroupOf(uint64_t hash, uint32_t modulo, uint32_t level, uint64_t split) {
  const uint64_t m = uint64_t{modulo} << level;
  uint64_t g = hash % m;
  if (g < split) g = hash % (2 * m);
  return g;
}
inline uint64_t DirPages(uint64_t groups) {
  return groups / kDirFanout + (groups % kDirFanout != 0 ? 1 : 0);
}
// Validates the linear-hashing fields of a slot against the modulo: the
// group count is computed without overflow and must fit the directory, so
// every later computation from these fields (2m, the directory length, the
// page of a group) stays in range.
bool SlotShapeValid(const Slot& s, uint32_t modulo);

// ---- Extent bodies --------------------------------------------------------
std::string ExtentHeader(uint32_t tag, uint32_t count, uint64_t ident);
// Checks tag and ident and returns the count.
bool ReadExtentHeader(Decoder* d, uint32_t tag, uint64_t ident, uint32_t* count);

// One group entry as it is encoded; views point into the group's bytes.
struct EntryView {
  std::string_view key;
  uint8_t kind = kKindInline;
  uint32_t record_length = 0;
  uint32_t data_crc = 0;           // of key then inline record
  std::string_view inline_record;  // kKindInline
  Ref separate;                    // kKindSeparate: offset, record_length, crc
  // Decoding only: whether data_crc has been compared yet, and its verdict.
  enum Check : uint8_t { kUnchecked, kIntact, kDamaged };
  Check check = kUnchecked;
  bool intact() const { return check == kIntact; }
  // The bytes data_crc covers: the key and, adjacent to it, an inline record.
  std::string_view data() const {
    return std::string_view(key.data(), key.size() + inline_record.size());
  }
};
inline uint64_t EntryBytes(size_t key_bytes, bool separate, uint64_t record_bytes) {
  return kEntryFixedBytes + key_bytes + (separate ? kEntryRefBytes : record_bytes);
}
// The most bytes one entry can take (an inline record of the longest key).
inline constexpr uint64_t kMaxEntryBytes = kEntryFixedBytes + kMaxKeyBytes + kMaxInlineRecordBytes;

// The length of the entry that starts at the front of bytes, from its
// fixed part alone: kNeedMore when bytes do not hold the fixed part yet,
// kBad when its key length, kind or record length cannot be.
enum class EntryFit { kOk, kNeedMore, kBad };
EntryFit MeasureEntry(std::string_view bytes, uint64_t* length);

// Builds a group extent. The extent's checksum (the one its directory entry
// holds) covers the header and the fixed part of every entry, that is the
// whole structure; each entry's own checksum covers its key and record, so
// damage to one record's bytes leaves the others readable.
class GroupEncoder {
 public:
  GroupEncoder(uint64_t group, uint32_t count);
  void Add(std::string_view key, const Ref* separate, std::string_view inline_record);
  const std::string& bytes() const { return bytes_; }
  uint32_t crc() const { return crc_; }

 private:
  std::string bytes_;
  uint32_t crc_;
};

// The entry that starts at byte `at` of a group CheckGroup has passed,
// whose bytes have not changed since: its fixed part into *e, with views of
// its key and inline record into the same bytes; returns where the next
// entry starts. The group's check has proved every entry's shape sound, so
// nothing is checked again: a scan decodes each entry this way as it hands
// it out.
inline size_t DecodeCheckedEntry(std::string_view bytes, size_t at, EntryView* e) {
  const char* p = bytes.data() + at;
  const uint32_t klen = Get32(p);
  e->kind = static_cast<uint8_t>(p[4]);
  e->record_length = Get32(p + 5);
  e->data_crc = Get32(p + 9);
  e->check = EntryView::kUnchecked;
  const char* key = p + kEntryFixedBytes;
  if (e->kind == kKindSeparate) {
    e->separate = {Get64(key), e->record_length, Get32(key + 8)};
    key += kEntryRefBytes;
    e->inline_record = {};
  } else {
    e->separate = {};
    e->inline_record = std::string_view(key + klen, e->record_length);
  }
  e->key = std::string_view(key, klen);
  return static_cast<size_t>(key - bytes.data()) + klen + e->inline_record.size();
}

// Checks a whole group extent where it lies, without a list of its entries:
// the header, every entry's shape and the structure checksum. With verdicts
// non-null each entry's own checksum is compared as well, in the same pass,
// and (*verdicts)[i] holds entry i's verdict (kIntact or kDamaged); so what
// a reader keeps of a group beyond its bytes is one byte per entry. Ok and
// the entry count in *count; false with why saying what is wrong.
bool CheckGroup(std::string_view bytes, uint64_t group, uint32_t crc, uint32_t* count,
                std::vector<EntryView::Check>* verdicts, std::string* why);

// Compares the own checksum of every entry still kUnchecked in verdicts
// (one per entry) of a group CheckGroup has passed; true when every entry
// of the group is intact.
bool VerifyGroupEntries(std::string_view bytes, std::vector<EntryView::Check>* verdicts);

// Decodes a whole group extent into a list of entries, with the checks of
// CheckGroup. With verify_entries every entry's own checksum is compared too
// (damaged entries are marked) and, when all are intact, the key order;
// otherwise entries stay unchecked for VerifyEntry later.
bool DecodeGroup(std::string_view bytes, uint64_t group, uint32_t crc,
                 std::vector<EntryView>* entries, std::string* why, bool verify_entries = true);
// Compares the entries' own checksums; true when all match.
bool VerifyEntries(EntryView* entries, size_t count);
bool VerifyEntry(EntryView* entry);

std::string EncodeRefs(uint32_t tag, uint64_t ident, const std::vector<Ref>& refs);
bool DecodeRefs(std::string_view bytes, uint32_t tag, uint64_t ident, uint64_t expected_count,
                std::vector<Ref>* refs);

struct FreeExtent {
  uint64_t offset;
  uint64_t length;
};
std::string EncodeFree(const std::vector<FreeExtent>& extents);
bool DecodeFree(std::string_view bytes, std::vector<FreeExtent>* extents);

}  // namespace zovix::hashed::format

#endif  // ZOVIX_HOST_HASHED_FORMAT_H_
