// The hashed-file reader, checker and writer on sound files whose numbers
// have been changed to hostile values and whose checksums have then been
// made valid again, so that the changed numbers get past the checksums and
// reach the arithmetic behind them (group counts, 2m, directory sizes,
// lengths, offsets, free extents, commit numbers).
//
// What must hold: no crash, hang or out-of-bounds access anywhere; the
// checker ends; and a writer never loses data: every record a reader could
// read before the writer ran reads back the same after it, and every
// change the writer reported as committed is there. (A large record whose
// extent overlaps another structure or free space is exempt: the writer
// learns of it only when it loads that record's group.)
//
// Input: a variant byte (which sound file to start from), a flags byte
// (bit 0: leave the checksums as the mutation left them; bit 1: make the
// file as long as its header's allocation mark, sparse; bit 2: compact the
// file after the writer's commits), then mutations of
// 11 bytes each: what to change (kind, index), which value (a table of
// hostile values, or the 8 raw bytes that follow), the 8 raw bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/record_scan_check.h"
#include "tests/support/no_sync_calls.h"

namespace {

using trawl::fuzz::Check;
using trawl::fuzz::CheckRecordScan;
using trawl::fuzz::FuzzInput;
using zovix::DynArray;
namespace hashed = zovix::hashed;
namespace format = zovix::hashed::format;
using Contents = std::map<std::string, std::string>;

// Writes are real but never synced: a fuzz run has no power cut to survive.
trawl::testing::NoSyncCalls& Calls() {
  static trawl::testing::NoSyncCalls calls;
  return calls;
}

const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/hashed_shape_fuzz_" +
                    std::to_string(::getpid());
    std::atexit([] { ::unlink(ScratchPath().c_str()); });
    return p;
  }();
  return path;
}

void WriteFile(const std::string& bytes, uint64_t length) {
  const int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0, "cannot write the scratch file");
  Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
        "cannot write the scratch file");
  if (length > bytes.size()) Check(::ftruncate(fd, static_cast<off_t>(length)) == 0, "truncate");
  ::close(fd);
}

std::string ReadScratch() {
  std::string all;
  const int fd = ::open(ScratchPath().c_str(), O_RDONLY);
  Check(fd >= 0, "cannot read the scratch file");
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
  ::close(fd);
  return all;
}

// The sound files the mutations start from, each made once.
struct Variant {
  uint32_t modulo;
  int records;
};
constexpr Variant kVariants[] = {{1, 0}, {1, 6}, {8, 12}, {1, 40}, {2, 120}, {300, 30}};

std::string RecordFor(int i) {
  const size_t size =
      i % 9 == 4 ? 2500 + static_cast<size_t>(i) * 31 : static_cast<size_t>(i * 13 % 200);
  return std::string(size, static_cast<char>('a' + i % 26));
}

const std::string& BaseImage(size_t variant) {
  static std::map<size_t, std::string> images;
  auto it = images.find(variant);
  if (it != images.end()) return it->second;
  const Variant& v = kVariants[variant];
  ::unlink(ScratchPath().c_str());
  Check(hashed::Writer::Create(ScratchPath(), v.modulo, &Calls()).ok(), "cannot create");
  {
    hashed::WriterOptions options;
    options.os = &Calls();
    std::unique_ptr<hashed::Writer> w;
    Check(hashed::Writer::Open(ScratchPath(), options, &w).ok(), "cannot open the writer");
    // Two commits, so that the file has a free list and both slots.
    for (int half = 0; half < 2; ++half) {
      Check(w->Begin().ok(), "begin");
      for (int i = half; i < v.records; i += 2) {
        Check(w->Put("key" + std::to_string(i), RecordFor(i)).ok(), "put");
      }
      Check(w->Commit().ok(), "commit");
    }
  }
  return images.emplace(variant, ReadScratch()).first->second;
}

// ---- The image's structures, found through the format's own decoders ----

uint64_t Read(const std::string& image, uint64_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(image[at + i]);
  return v;
}
void Write(std::string* image, uint64_t at, int width, uint64_t v) {
  if (at + width > image->size()) return;
  for (int i = 0; i < width; ++i) (*image)[at + i] = static_cast<char>(v >> (8 * i));
}
bool Inside(const std::string& image, uint64_t offset, uint64_t length) {
  return offset >= format::kDataStart && length <= image.size() && offset <= image.size() - length;
}

int CurrentSlot(const std::string& image) {
  format::Slot a, b;
  const std::string_view all(image);
  const bool va = DecodeSlot(all.substr(format::kSlotOffset[0], format::kSlotBytes), &a);
  const bool vb = DecodeSlot(all.substr(format::kSlotOffset[1], format::kSlotBytes), &b);
  return va && (!vb || a.seq > b.seq) ? 0 : 1;
}

// The slot the mutations work on: the current one of the sound file, found
// before its checksum stops matching.
uint64_t g_slot = 0;

struct Field {
  uint64_t at;
  int width;
};

// Every numeric field of the structures the current slot reaches, by kind.
struct Fields {
  std::vector<Field> kinds[9];
};
enum Kind { kPreamble, kSlotField, kTop, kPage, kGroupHead, kEntry, kFree, kRefCrc, kAny };

// The entries of the group extent at [at, at + length): each entry's start,
// as far as the lengths let the walk go.
std::vector<uint64_t> EntryStarts(const std::string& image, uint64_t at, uint64_t length) {
  std::vector<uint64_t> starts;
  const uint64_t end = at + length;
  uint64_t p = at + format::kExtentHeaderBytes;
  const uint64_t count = Read(image, at + 4, 4);
  for (uint64_t i = 0; i < count && p < end; ++i) {
    uint64_t n = 0;
    const auto fit = format::MeasureEntry(std::string_view(image).substr(p, end - p), &n);
    if (fit != format::EntryFit::kOk || n > end - p) break;
    starts.push_back(p);
    p += n;
  }
  return starts;
}

// Calls visit(group number, offset, length) for every group the directory reaches.
template <typename F>
void ForEachGroup(const std::string& image, F visit) {
  const uint64_t slot = g_slot;
  const uint64_t top = Read(image, slot + 56, 8), top_len = Read(image, slot + 64, 4);
  if (!Inside(image, top, top_len) || top_len < format::kExtentHeaderBytes) return;
  const uint64_t pages = std::min<uint64_t>(Read(image, top + 4, 4), (top_len - 16) / 16);
  for (uint64_t page = 0; page < pages; ++page) {
    const uint64_t ref = top + 16 + page * 16;
    const uint64_t pat = Read(image, ref, 8), plen = Read(image, ref + 8, 4);
    if (!Inside(image, pat, plen) || plen < format::kExtentHeaderBytes) continue;
    const uint64_t n = std::min<uint64_t>(Read(image, pat + 4, 4), (plen - 16) / 16);
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t gref = pat + 16 + i * 16;
      visit(page * format::kDirFanout + i, gref, top + 16 + page * 16);
    }
  }
}

Fields FindFields(const std::string& image) {
  Fields f;
  const uint64_t slot = g_slot;
  f.kinds[kPreamble].push_back({16, 4});
  const Field slot_fields[] = {{0, 8},  {8, 4},  {16, 8}, {24, 8}, {32, 8}, {40, 8},
                               {48, 8}, {56, 8}, {64, 4}, {72, 8}, {80, 4}, {88, 8}};
  for (const Field& s : slot_fields) f.kinds[kSlotField].push_back({slot + s.at, s.width});
  const uint64_t top = Read(image, slot + 56, 8), top_len = Read(image, slot + 64, 4);
  if (Inside(image, top, top_len)) {
    f.kinds[kTop].push_back({top + 4, 4});
    for (uint64_t r = top + 16; r + 16 <= top + top_len; r += 16) {
      f.kinds[kTop].push_back({r, 8});
      f.kinds[kTop].push_back({r + 8, 4});
    }
  }
  ForEachGroup(image, [&](uint64_t, uint64_t gref, uint64_t) {
    f.kinds[kPage].push_back({gref, 8});
    f.kinds[kPage].push_back({gref + 8, 4});
    const uint64_t gat = Read(image, gref, 8), glen = Read(image, gref + 8, 4);
    if (!Inside(image, gat, glen) || glen < format::kExtentHeaderBytes) return;
    f.kinds[kGroupHead].push_back({gat + 4, 4});
    f.kinds[kGroupHead].push_back({gat + 8, 8});
    for (uint64_t e : EntryStarts(image, gat, glen)) {
      f.kinds[kEntry].push_back({e, 4});
      f.kinds[kEntry].push_back({e + 4, 1});
      f.kinds[kEntry].push_back({e + 5, 4});
      if (image[e + 4] == format::kKindSeparate) f.kinds[kEntry].push_back({e + 13, 8});
    }
  });
  const uint64_t free_at = Read(image, slot + 72, 8), free_len = Read(image, slot + 80, 4);
  if (Inside(image, free_at, free_len) && free_len >= format::kExtentHeaderBytes) {
    f.kinds[kFree].push_back({free_at + 4, 4});
    for (uint64_t e = free_at + 16; e + 16 <= free_at + free_len; e += 8) {
      f.kinds[kFree].push_back({e, 8});
    }
  }
  f.kinds[kRefCrc].push_back({slot + 68, 4});
  f.kinds[kAny].push_back({0, 0});  // a raw byte anywhere: index picks the place
  return f;
}

// Makes every checksum valid again, from the entries up: entry checksums
// and large records, each group's structure checksum into its directory
// page, each page into the directory, the directory and the free list into
// the slot, the slot and the preamble.
void FixChecksums(std::string* image) {
  std::string& img = *image;
  ForEachGroup(img, [&](uint64_t, uint64_t gref, uint64_t) {
    const uint64_t gat = Read(img, gref, 8), glen = Read(img, gref + 8, 4);
    if (!Inside(img, gat, glen) || glen < format::kExtentHeaderBytes) return;
    uint32_t structure = format::Crc32c(std::string_view(img).substr(gat, 16));
    for (uint64_t e : EntryStarts(img, gat, glen)) {
      const bool separate = img[e + 4] == format::kKindSeparate;
      const uint64_t klen = Read(img, e, 4), rlen = Read(img, e + 5, 4);
      const uint64_t fixed = format::kEntryFixedBytes + (separate ? format::kEntryRefBytes : 0);
      const uint64_t data = klen + (separate ? 0 : rlen);
      if (e + fixed + data > img.size()) break;
      Write(&img, e + 9, 4, format::Crc32c(std::string_view(img).substr(e + fixed, data)));
      if (separate) {
        const uint64_t roff = Read(img, e + 13, 8);
        if (Inside(img, roff, rlen)) {
          Write(&img, e + 21, 4, format::Crc32c(std::string_view(img).substr(roff, rlen)));
        }
      }
      structure = format::Crc32c(std::string_view(img).substr(e, fixed), structure);
    }
    Write(&img, gref + 12, 4, structure);
  });
  const uint64_t slot = g_slot;
  const uint64_t top = Read(img, slot + 56, 8), top_len = Read(img, slot + 64, 4);
  if (Inside(img, top, top_len)) {
    for (uint64_t r = top + 16; r + 16 <= top + top_len; r += 16) {
      const uint64_t pat = Read(img, r, 8), plen = Read(img, r + 8, 4);
      if (Inside(img, pat, plen))
        Write(&img, r + 12, 4, format::Crc32c(std::string_view(img).substr(pat, plen)));
    }
    Write(&img, slot + 68, 4, format::Crc32c(std::string_view(img).substr(top, top_len)));
  }
  const uint64_t free_at = Read(img, slot + 72, 8), free_len = Read(img, slot + 80, 4);
  if (Inside(img, free_at, free_len)) {
    Write(&img, slot + 84, 4, format::Crc32c(std::string_view(img).substr(free_at, free_len)));
  }
  Write(&img, slot + 96, 4, format::Crc32c(std::string_view(img).substr(slot, 96)));
  Write(&img, 24, 4, format::Crc32c(std::string_view(img).substr(0, 24)));
}

// Sets the linear-hashing fields to a shape of the mutation's choosing
// (modulo, level, split from its raw bytes), with the group count and the
// directory length computed as a careless writer would, wrapping.
void SetShape(std::string* image, uint64_t raw) {
  uint32_t modulo = static_cast<uint32_t>(raw & 0x1FFFFFF);  // past 2^24 too
  if (modulo == 0) modulo = 1;
  const uint32_t level = static_cast<uint32_t>((raw >> 25) % 41);
  const uint64_t m = uint64_t{modulo} << level;
  const uint64_t split = (raw >> 31) % 4 == 0 ? m - 1 : ((raw >> 33) % (m == 0 ? 1 : m));
  const uint64_t groups = m + split;
  const uint64_t pages = groups / 256 + (groups % 256 != 0);
  const uint64_t slot = g_slot;
  Write(image, 16, 4, modulo);
  Write(image, slot + 8, 4, level);
  Write(image, slot + 16, 8, split);
  Write(image, slot + 24, 8, groups);
  // A directory of empty pages, when it is small enough to append.
  const uint64_t top_len = (16 + 16 * pages) & 0xFFFFFFFF;
  if (top_len <= (1u << 20)) {
    const uint64_t at = image->size();
    *image += format::ExtentHeader(format::kTagTop, static_cast<uint32_t>(pages), 0);
    image->resize(at + top_len, '\0');
    Write(image, slot + 56, 8, at);
    Write(image, slot + 48, 8, image->size());
  }
  Write(image, slot + 64, 4, top_len);
}

uint64_t HostileValue(uint8_t which, uint64_t old, uint64_t raw, uint64_t size) {
  const uint64_t kTable[] = {0,          1,
                             2,          255,
                             256,        4095,
                             4096,       12288,
                             65535,      65536,
                             1u << 24,   (1ull << 31) - 1,
                             1ull << 31, (1ull << 32) - 1,
                             1ull << 32, (1ull << 63) - 1,
                             1ull << 63, UINT64_MAX};
  const size_t n = sizeof kTable / sizeof kTable[0];
  if (which < n) return kTable[which];
  switch (which - n) {
    case 0:
      return size;
    case 1:
      return size - 1;
    case 2:
      return size + 1;
    case 3:
      return old + 1;
    case 4:
      return old - 1;
    case 5:
      return old * 2;
    case 6:
      return old + (raw % 64);
    default:
      return raw;
  }
}

// ---- Running the store over the file ----

// The records a reader can read, listing included; every status is one
// the interface allows.
Contents ReadAll() {
  Contents out;
  std::unique_ptr<hashed::Reader> r;
  if (!hashed::Reader::Open(ScratchPath(), &r).ok()) return out;
  auto cursor = r->NewKeyCursor();
  DynArray key, rec;
  std::vector<std::string> keys;
  for (size_t steps = 0;; ++steps) {
    Check(steps <= (size_t{1} << 20), "the key cursor does not end");
    bool done = false;
    const hashed::Status s = cursor->Next(&key, &done);
    if (!s.ok()) {
      Check(s.IsCorruption() || s.code() == hashed::Status::Code::kIoError, "cursor status");
      continue;
    }
    if (done) break;
    keys.push_back(key.str());
  }
  CheckRecordScan(*r, keys);
  for (int i = 0; i < 130; ++i) keys.push_back("key" + std::to_string(i));
  keys.push_back("fz-new");
  keys.push_back("fz-large");
  for (const std::string& k : keys) {
    const hashed::Status s = r->Get(k, &rec);
    if (s.ok()) out[k] = rec.str();
  }
  return out;
}

// Large records whose extent shares bytes with another structure or with
// free space: a writer that never loads their group cannot know of it.
std::set<std::string> RecordsAtRisk(const std::string& image) {
  struct Extent {
    uint64_t at, length;
    std::string key;  // a large record's key, else empty
  };
  std::vector<Extent> all;
  const uint64_t slot = g_slot;
  all.push_back({Read(image, slot + 56, 8), Read(image, slot + 64, 4), ""});
  const uint64_t free_at = Read(image, slot + 72, 8), free_len = Read(image, slot + 80, 4);
  all.push_back({free_at, free_len, ""});
  if (Inside(image, free_at, free_len)) {
    for (uint64_t e = free_at + 16; e + 16 <= free_at + free_len; e += 16) {
      all.push_back({Read(image, e, 8), Read(image, e + 8, 8), ""});
    }
  }
  const uint64_t top = Read(image, slot + 56, 8), top_len = Read(image, slot + 64, 4);
  if (Inside(image, top, top_len)) {
    for (uint64_t r = top + 16; r + 16 <= top + top_len; r += 16) {
      all.push_back({Read(image, r, 8), Read(image, r + 8, 4), ""});
    }
  }
  ForEachGroup(image, [&](uint64_t, uint64_t gref, uint64_t) {
    const uint64_t gat = Read(image, gref, 8), glen = Read(image, gref + 8, 4);
    all.push_back({gat, glen, ""});
    if (!Inside(image, gat, glen) || glen < 16) return;
    for (uint64_t e : EntryStarts(image, gat, glen)) {
      if (image[e + 4] != format::kKindSeparate || e + 25 > image.size()) continue;
      const uint64_t klen = Read(image, e, 4);
      if (e + 25 + klen > image.size()) continue;
      all.push_back({Read(image, e + 13, 8), Read(image, e + 5, 4), image.substr(e + 25, klen)});
    }
  });
  std::set<std::string> risky;
  for (const Extent& a : all) {
    if (a.key.empty()) continue;
    for (const Extent& b : all) {
      if (&a == &b || a.length == 0 || b.length == 0 || b.at == 0) continue;
      if (a.at < b.at + b.length && b.at < a.at + a.length) risky.insert(a.key);
    }
  }
  return risky;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t variant = input.Byte() % (sizeof kVariants / sizeof kVariants[0]);
  const uint8_t flags = input.Byte();
  std::string image = BaseImage(variant);
  g_slot = format::kSlotOffset[CurrentSlot(image)];
  for (int m = 0; m < 8 && !input.empty(); ++m) {
    const uint8_t kind = input.Byte() % 10;
    const uint8_t index = input.Byte();
    const uint8_t which = input.Byte();
    uint64_t raw = 0;
    for (int i = 0; i < 8; ++i) raw |= uint64_t{input.Byte()} << (8 * i);
    if (kind == 9) {
      SetShape(&image, raw);
      continue;
    }
    const Fields fields = FindFields(image);
    const std::vector<Field>& list = fields.kinds[kind];
    if (list.empty()) continue;
    Field f = list[index % list.size()];
    if (kind == kAny) f = {raw % image.size(), 1};
    const uint64_t old = Read(image, f.at, f.width);
    Write(&image, f.at, f.width, HostileValue(which % 26, old, raw, image.size()));
  }
  if ((flags & 1) == 0) FixChecksums(&image);
  uint64_t length = image.size();
  if (flags & 2) {
    format::Slot slot;
    const uint64_t at = g_slot;
    if (DecodeSlot(std::string_view(image).substr(at, format::kSlotBytes), &slot) &&
        slot.end > length && slot.end < (uint64_t{1} << 26)) {
      length = slot.end;  // a sparse tail, up to 64 MiB
    }
  }
  WriteFile(image, length);

  const Contents before = ReadAll();
  std::vector<std::string> problems;
  (void)hashed::CheckFile(ScratchPath(), &problems);
  const std::set<std::string> at_risk = RecordsAtRisk(image);

  // The writer: a batch and a single call, two commits, and a compaction.
  Contents committed;
  bool deleted = false;
  const std::set<std::string> touched = {"fz-new", "fz-large", "key1"};
  {
    hashed::WriterOptions options;
    options.os = &Calls();
    std::unique_ptr<hashed::Writer> w;
    if (hashed::Writer::Open(ScratchPath(), options, &w).ok()) {
      hashed::Status s = w->Begin();
      if (s.ok()) s = w->Put("fz-new", "new record");
      if (s.ok()) s = w->Delete("key1");
      if (s.IsNotFound()) s = hashed::Status::Ok();
      if (s.ok()) s = w->Commit();
      if (s.ok()) {
        committed["fz-new"] = "new record";
        deleted = true;
      }
      const std::string large(5000, 'Z');
      if (w->Put("fz-large", large).ok()) committed["fz-large"] = large;
      if (flags & 4) (void)w->Compact();
    }
  }
  const Contents after = ReadAll();
  for (const auto& [k, v] : before) {
    if (touched.count(k) || at_risk.count(k)) continue;
    auto it = after.find(k);
    Check(it != after.end(), "a record readable before the writer ran is lost");
    Check(it->second == v, "a record readable before the writer ran changed");
  }
  for (const auto& [k, v] : committed) {
    auto it = after.find(k);
    Check(it != after.end() && it->second == v, "a change reported as committed is missing");
  }
  if (deleted) Check(after.count("key1") == 0, "a delete reported as committed is undone");
  return 0;
}
