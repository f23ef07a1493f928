#include "host/hashed/format.h"

#include <algorithm>
#include <array>

#include "host/hashed/hashed_file.h"

namespace zovix::hashed::format {
namespace {

constexpr uint64_t kK1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kK2 = 0xC2B2AE3D27D4EB4Full;

inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint64_t MixWord(uint64_t w) { return Rotl(w * kK2, 31) * kK1; }

}  // namespace

uint64_t HashKey(uint64_t seed, std::string_view key) {
  uint64_t h = seed ^ (uint64_t{key.size()} * kK1);
  const char* p = key.data();
  size_t n = key.size();
  while (n >= 8) {
    h ^= MixWord(Get64(p));
    h = Rotl(h, 27) * 5 + 0x52DCE729;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    h ^= MixWord(w);
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

std::string EncodePreamble(const Preamble& p) {
  std::string out(kSignature);
  out.push_back(static_cast<char>(p.version));
  Put64(&out, p.seed);
  Put32(&out, p.modulo);
  Put32(&out, 0);
  Put32(&out, Crc32c(out));
  Put32(&out, 0);
  return out;
}

bool DecodePreamble(std::string_view b, Preamble* p, std::string* why) {
  if (b.size() < kPreambleBytes || b.substr(0, 7) != kSignature) {
    *why = "not a hashed file (no signature)";
    return false;
  }
  p->version = static_cast<uint8_t>(b[7]);
  if (p->version != kVersion) {
    *why = "hashed file version " + std::to_string(p->version) + " is not supported";
    return false;
  }
  if (Crc32c(b.substr(0, 24)) != Get32(b.data() + 24)) {
    *why = "file preamble checksum mismatch";
    return false;
  }
  p->seed = Get64(b.data() + 8);
  p->modulo = Get32(b.data() + 16);
  if (p->modulo == 0 || p->modulo > kMaxModulo) {
    *why = "file preamble holds a bad modulo";
    return false;
  }
  return true;
}

std::string EncodeSlot(const Slot& s) {
  std::string out;
  Put64(&out, s.seq);
  Put32(&out, s.level);
  Put32(&out, 0);
  Put64(&out, s.split);
  Put64(&out, s.groups);
  Put64(&out, s.records);
  Put64(&out, s.load);
  Put64(&out, s.end);
  PutRef(&out, s.top);
  PutRef(&out, s.free);
  Put64(&out, s.free_bytes);
  Put32(&out, Crc32c(out));
  return out;
}

bool DecodeSlot(std::string_view b, Slot* s) {
  if (b.size() < kSlotBytes) return false;
  const char* p = b.data();
  if (Crc32c(b.substr(0, 96)) != Get32(p + 96)) return false;
  s->seq = Get64(p);
  s->level = Get32(p + 8);
  s->split = Get64(p + 16);
  s->groups = Get64(p + 24);
  s->records = Get64(p + 32);
  s->load = Get64(p + 40);
  s->end = Get64(p + 48);
  s->top = GetRef(p + 56);
  s->free = GetRef(p + 72);
  s->free_bytes = Get64(p + 88);
  return s->seq != 0;
}

bool SlotShapeValid(const Slot& s, uint32_t modulo) {
  if (modulo == 0 || modulo > kMaxModulo || s.level > kMaxLevel) return false;
  const uint64_t m = uint64_t{modulo} << s.level;
  if ((m >> s.level) != modulo) return false;  // N0 * 2^L does not fit 64 bits
  uint64_t groups = 0;
  if (s.split >= m || __builtin_add_overflow(m, s.split, &groups)) return false;
  if (groups != s.groups || groups > kMaxGroups) return false;
  if (s.end < kDataStart || s.top.none()) return false;
  if (s.top.length != kExtentHeaderBytes + DirPages(s.groups) * kRefBytes) return false;
  return true;
}

std::string ExtentHeader(uint32_t tag, uint32_t count, uint64_t ident) {
  std::string out;
  Put32(&out, tag);
  Put32(&out, count);
  Put64(&out, ident);
  return out;
}

bool ReadExtentHeader(Decoder* d, uint32_t tag, uint64_t ident, uint32_t* count) {
  uint32_t t = 0;
  uint64_t id = 0;
  return d->Read32(&t) && d->Read32(count) && d->Read64(&id) && t == tag && id == ident;
}

GroupEncoder::GroupEncoder(uint64_t group, uint32_t count)
    : bytes_(ExtentHeader(kTagGroup, count, group)), crc_(Crc32c(bytes_)) {}

void GroupEncoder::Add(std::string_view key, const Ref* separate, std::string_view inline_record) {
  const size_t at = bytes_.size();
  Put32(&bytes_, static_cast<uint32_t>(key.size()));
  bytes_.push_back(static_cast<char>(separate ? kKindSeparate : kKindInline));
  Put32(&bytes_, separate ? separate->length : static_cast<uint32_t>(inline_record.size()));
  Put32(&bytes_, Crc32c(inline_record, Crc32c(key)));
  if (separate) {
    Put64(&bytes_, separate->offset);
    Put32(&bytes_, separate->crc);
  }
  crc_ = Crc32c(std::string_view(bytes_).substr(at), crc_);
  bytes_.append(key);
  bytes_.append(inline_record);
}

namespace {

// Why an entry cannot be decoded.
enum class EntryFault : uint8_t { kNone, kDamaged, kBadPointer, kBadLength, kRunsPast };

// The entry that starts at byte `at` of a group's bytes, its shape checked
// first without reading past the bytes: kNone, the entry in *e and in *next
// where the following entry starts; else what is wrong with it.
[[gnu::always_inline]] inline EntryFault DecodeEntryAt(std::string_view bytes, size_t at,
                                                       EntryView* e, size_t* next) {
  if (at > bytes.size() || bytes.size() - at < kEntryFixedBytes) return EntryFault::kDamaged;
  const char* p = bytes.data() + at;
  const size_t left = bytes.size() - at;
  const uint32_t klen = Get32(p);
  const auto kind = static_cast<uint8_t>(p[4]);
  const uint32_t rlen = Get32(p + 5);
  if (klen == 0 || klen > kMaxKeyBytes || kind > kKindSeparate) return EntryFault::kDamaged;
  size_t length = kEntryFixedBytes + klen;
  if (kind == kKindSeparate) {
    if (left < kEntryFixedBytes + kEntryRefBytes || rlen <= kMaxInlineRecordBytes ||
        rlen > kMaxRecordBytes || Get64(p + kEntryFixedBytes) < kDataStart) {
      return EntryFault::kBadPointer;
    }
    length += kEntryRefBytes;
  } else if (rlen > kMaxInlineRecordBytes) {
    return EntryFault::kBadLength;
  } else {
    length += rlen;
  }
  if (length > left) return EntryFault::kRunsPast;
  *next = DecodeCheckedEntry(bytes, at, e);
  return EntryFault::kNone;
}

const char* FaultText(EntryFault fault) {
  switch (fault) {
    case EntryFault::kBadPointer:
      return " has a bad record pointer";
    case EntryFault::kBadLength:
      return " has a bad record length";
    case EntryFault::kRunsPast:
      return " runs past the group";
    default:
      return " is damaged";
  }
}

// Walks every entry of a group extent: the header, each entry's shape, and
// the structure checksum over the header and the entries' fixed parts.
// visit(i, entry) sees each entry as it is decoded, before the structure
// checksum is known: a caller trusts nothing it gathered until the walk
// returns true.
template <typename Visit>
bool WalkGroup(std::string_view bytes, uint64_t group, uint32_t crc, uint32_t* count,
               std::string* why, Visit&& visit) {
  // Names for the error text, built only when something is wrong.
  auto name = [group] { return "group " + std::to_string(group); };
  Decoder d(bytes);
  if (!ReadExtentHeader(&d, kTagGroup, group, count)) {
    *why = name() + " has a bad header";
    return false;
  }
  // Each entry takes at least kEntryFixedBytes + 1, so a count the bytes
  // cannot hold is refused before anything is reserved.
  if (*count > d.left() / (kEntryFixedBytes + 1)) {
    *why = name() + " has a bad entry count";
    return false;
  }
  // The fixed parts are gathered and checksummed a block at a time: the
  // same checksum as part by part, without a call per entry.
  uint32_t structure = Crc32c(bytes.substr(0, kExtentHeaderBytes));
  char fixed[1024];
  size_t fixed_used = 0;
  size_t at = kExtentHeaderBytes;
  for (uint32_t i = 0; i < *count; ++i) {
    EntryView e;
    size_t next = 0;
    const EntryFault fault = DecodeEntryAt(bytes, at, &e, &next);
    if (fault != EntryFault::kNone) {
      *why = name() + " entry " + std::to_string(i) + FaultText(fault);
      return false;
    }
    constexpr size_t kLongest = kEntryFixedBytes + kEntryRefBytes;
    if (fixed_used + kLongest > sizeof fixed) {
      structure = Crc32c(std::string_view(fixed, fixed_used), structure);
      fixed_used = 0;
    }
    // Copies of constant length, the longer one only for a separate record.
    if (e.kind == kKindSeparate) {
      std::memcpy(fixed + fixed_used, bytes.data() + at, kLongest);
      fixed_used += kLongest;
    } else {
      std::memcpy(fixed + fixed_used, bytes.data() + at, kEntryFixedBytes);
      fixed_used += kEntryFixedBytes;
    }
    visit(i, e);
    at = next;
  }
  if (at != bytes.size()) {
    *why = name() + " has trailing bytes";
    return false;
  }
  structure = Crc32c(std::string_view(fixed, fixed_used), structure);
  if (structure != crc) {
    *why = name() + " checksum mismatch";
    return false;
  }
  return true;
}

// Entries' own checksums, gathered and compared a chunk at a time (three
// chains side by side): Add each span with the checksum it should have,
// then Flush; verdict(i, intact) hears of the i-th span added since the
// last Flush.
class ChecksumChunk {
 public:
  static constexpr size_t kSpans = 48;
  // The spans are left unset until added: a group is checked per load, and
  // zeroing the chunk each time would cost as much as the checks of a few
  // entries.
  ChecksumChunk() {}  // NOLINT: the union member is set as spans are added
  bool full() const { return n_ == kSpans; }
  size_t size() const { return n_; }
  void Add(std::string_view span, uint32_t expected) {
    spans_[n_] = span;
    expected_[n_++] = expected;
  }
  template <typename Verdict>
  void Flush(Verdict verdict) {
    uint32_t crcs[kSpans];
    Crc32cBatch(spans_, crcs, n_);
    for (size_t i = 0; i < n_; ++i) verdict(i, crcs[i] == expected_[i]);
    n_ = 0;
  }

 private:
  union {
    std::string_view spans_[kSpans];
  };
  uint32_t expected_[kSpans];
  size_t n_ = 0;
};

EntryView::Check VerdictOf(bool intact) {
  return intact ? EntryView::kIntact : EntryView::kDamaged;
}

}  // namespace

bool CheckGroup(std::string_view bytes, uint64_t group, uint32_t crc, uint32_t* count,
                std::vector<EntryView::Check>* verdicts, std::string* why) {
  if (verdicts == nullptr) {
    return WalkGroup(bytes, group, crc, count, why, [](uint32_t, const EntryView&) {});
  }
  verdicts->clear();
  ChecksumChunk chunk;
  size_t checked = 0;
  const auto flush = [&] {
    const size_t n = chunk.size();
    chunk.Flush([&](size_t i, bool intact) { (*verdicts)[checked + i] = VerdictOf(intact); });
    checked += n;
  };
  const bool sound = WalkGroup(bytes, group, crc, count, why, [&](uint32_t i, const EntryView& e) {
    // The walk has checked the count against the bytes before the first entry.
    if (i == 0) verdicts->resize(*count);
    chunk.Add(e.data(), e.data_crc);
    if (chunk.full()) flush();
  });
  flush();
  return sound;
}

bool VerifyGroupEntries(std::string_view bytes, std::vector<EntryView::Check>* verdicts) {
  ChecksumChunk chunk;
  uint32_t numbers[ChecksumChunk::kSpans];
  const auto flush = [&] {
    chunk.Flush([&](size_t i, bool intact) { (*verdicts)[numbers[i]] = VerdictOf(intact); });
  };
  size_t at = kExtentHeaderBytes;
  for (uint32_t i = 0; i < verdicts->size(); ++i) {
    EntryView e;
    at = DecodeCheckedEntry(bytes, at, &e);
    if ((*verdicts)[i] != EntryView::kUnchecked) continue;
    numbers[chunk.size()] = i;
    chunk.Add(e.data(), e.data_crc);
    if (chunk.full()) flush();
  }
  flush();
  return std::all_of(verdicts->begin(), verdicts->end(),
                     [](EntryView::Check v) { return v == EntryView::kIntact; });
}

bool DecodeGroup(std::string_view bytes, uint64_t group, uint32_t crc,
                 std::vector<EntryView>* entries, std::string* why, bool verify_entries) {
  entries->clear();
  uint32_t count = 0;
  // The walk has checked the count against the bytes before the list is
  // reserved for it.
  const bool sound = WalkGroup(bytes, group, crc, &count, why, [&](uint32_t i, const EntryView& e) {
    if (i == 0) entries->reserve(count);
    entries->push_back(e);
  });
  if (!sound) {
    entries->clear();
    return false;
  }
  if (!verify_entries) return true;
  const bool all_intact = VerifyEntries(entries->data(), entries->size());
  for (size_t i = 1; all_intact && i < entries->size(); ++i) {
    if (!((*entries)[i - 1].key < (*entries)[i].key)) {
      *why = "group " + std::to_string(group) + " keys are out of order";
      return false;
    }
  }
  return true;
}

EntryFit MeasureEntry(std::string_view bytes, uint64_t* length) {
  if (bytes.size() < kEntryFixedBytes) return EntryFit::kNeedMore;
  const uint32_t klen = Get32(bytes.data());
  const auto kind = static_cast<uint8_t>(bytes[4]);
  const uint32_t rlen = Get32(bytes.data() + 5);
  if (klen == 0 || klen > kMaxKeyBytes || kind > kKindSeparate) return EntryFit::kBad;
  if (kind == kKindInline) {
    if (rlen > kMaxInlineRecordBytes) return EntryFit::kBad;
  } else if (rlen <= kMaxInlineRecordBytes || rlen > kMaxRecordBytes) {
    return EntryFit::kBad;
  }
  *length = EntryBytes(klen, kind == kKindSeparate, rlen);
  return EntryFit::kOk;
}

bool VerifyEntries(EntryView* entries, size_t count) {
  // Key and inline record are adjacent, so each entry's checksum covers one
  // span; the spans are checked several at a time.
  bool all_intact = true;
  ChecksumChunk chunk;
  for (size_t at = 0; at < count; at += ChecksumChunk::kSpans) {
    const size_t n = std::min(ChecksumChunk::kSpans, count - at);
    for (size_t i = 0; i < n; ++i) chunk.Add(entries[at + i].data(), entries[at + i].data_crc);
    chunk.Flush([&](size_t i, bool intact) {
      entries[at + i].check = VerdictOf(intact);
      all_intact = all_intact && intact;
    });
  }
  return all_intact;
}

bool VerifyEntry(EntryView* e) {
  if (e->check == EntryView::kUnchecked) {
    e->check = Crc32c(e->data()) == e->data_crc ? EntryView::kIntact : EntryView::kDamaged;
  }
  return e->check == EntryView::kIntact;
}

std::string EncodeRefs(uint32_t tag, uint64_t ident, const std::vector<Ref>& refs) {
  std::string out = ExtentHeader(tag, static_cast<uint32_t>(refs.size()), ident);
  out.reserve(out.size() + refs.size() * kRefBytes);
  for (const Ref& r : refs) PutRef(&out, r);
  return out;
}

bool DecodeRefs(std::string_view bytes, uint32_t tag, uint64_t ident, uint64_t expected_count,
                std::vector<Ref>* refs) {
  Decoder d(bytes);
  uint32_t count = 0;
  if (!ReadExtentHeader(&d, tag, ident, &count) || count != expected_count ||
      d.left() != uint64_t{count} * kRefBytes) {
    return false;
  }
  refs->resize(count);
  const char* p = bytes.data() + kExtentHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) (*refs)[i] = GetRef(p + uint64_t{i} * kRefBytes);
  return true;
}

std::string EncodeFree(const std::vector<FreeExtent>& extents) {
  std::string out = ExtentHeader(kTagFree, static_cast<uint32_t>(extents.size()), 0);
  for (const FreeExtent& e : extents) {
    Put64(&out, e.offset);
    Put64(&out, e.length);
  }
  return out;
}

bool DecodeFree(std::string_view bytes, std::vector<FreeExtent>* extents) {
  Decoder d(bytes);
  uint32_t count = 0;
  if (!ReadExtentHeader(&d, kTagFree, 0, &count) || d.left() != uint64_t{count} * kFreeEntryBytes) {
    return false;
  }
  extents->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    d.Read64(&(*extents)[i].offset);
    d.Read64(&(*extents)[i].length);
  }
  return true;
}

namespace {

// Arithmetic on polynomials over GF(2) modulo the CRC-32C polynomial, in
// the reflected order the checksum uses (bit 31 is x^0).
constexpr uint32_t kCrcPolynomial = 0x82F63B78;

uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = uint32_t{1} << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial, for k = 0 to 63.
struct PowersOfX {
  uint32_t value[64];
  PowersOfX() {
    value[0] = uint32_t{1} << 30;  // x^1
    for (int k = 1; k < 64; ++k) value[k] = MultiplyModP(value[k - 1], value[k - 1]);
  }
};

}  // namespace

uint32_t Crc32cOverZeros(uint64_t n, uint32_t crc) {
  n &= (uint64_t{1} << 60) - 1;  // far past any extent; keeps k below 64
  // A zero byte moves the checksum's register on by a multiplication by
  // x^8; n of them by x^(8n), taken as a product of the powers x^(2^k).
  static const PowersOfX powers;
  uint32_t shift = uint32_t{1} << 31;  // x^0
  for (int k = 3; n != 0; n >>= 1, ++k) {
    if (n & 1) shift = MultiplyModP(powers.value[k], shift);
  }
  return ~MultiplyModP(shift, ~crc);
}

}  // namespace zovix::hashed::format
