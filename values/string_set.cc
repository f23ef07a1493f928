#include "values/string_set.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "values/cpu_features.h"
#include "values/text_search.h"

namespace zovix {

namespace {

constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ULL;
// Strings of up to kShortKeys bytes are keyed on all their bytes, one class
// per length; all longer ones share one class keyed on as many bytes as the
// shortest of them has, at most 8. Each class costs a table test per byte
// of text, and a key of five bytes or more lets few positions through even
// for a hundred thousand strings.
constexpr int kShortKeys = 4;
constexpr int kMaxKeyBytes = 8;
constexpr int kMaxClasses = kShortKeys + 1;
// Bits of the filter per string of a class (a power of two): few enough
// false passes, small enough to stay in the processor's second-level cache
// for a hundred thousand strings. Each string sets two bits of one 64-bit
// word, so a test costs one load and lets about 1.5% of absent keys pass
// (one bit would let 6% pass).
constexpr int kFilterBitsPerStringLog2 = 4;

// The hash of a key: its product with an odd constant, whose high half
// (which depends on every byte of the key) is folded into the low half.
inline uint64_t HashOf(uint64_t key) {
  const uint64_t product = key * kHashFactor;
  return product ^ (product >> 29);
}

// The filter word of a hash (under a power-of-two word mask) and its two
// bits in that word, from the hash's top bits. Fixed shifts only: a test is
// a handful of single-cycle steps and one load.
struct FilterSpot {
  uint64_t word;
  uint64_t bits;
};
inline FilterSpot SpotOf(uint64_t hash, uint64_t word_mask) {
  return {hash & word_mask, (uint64_t{1} << (hash >> 58)) | (uint64_t{1} << ((hash >> 52) & 63))};
}
// Pieces tested at sample positions: 5 bytes at least, so that a hundred
// thousand strings' pieces set few bits even of a table of letters, and 8
// at most (one loaded word). Fewer bits per piece than per key: a false pass
// costs step tests of starts, which a sample saves many times over.
constexpr int kMinGramBytes = 5;
constexpr int kGramFilterBitsPerGramLog2 = 3;
constexpr int kMinTableBits = 10;
constexpr int kMaxTableBits = 24;

constexpr uint64_t KeyMask(int bytes) {
  return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
}

// a-z to A-Z in each byte of w, every other byte unchanged. A byte below
// 0x80 is a lower-case letter when adding 0x1F carries it to 0x80 or above
// ('a' and up) and adding 0x05 does not ('z' and below); no sum crosses into
// the next byte.
inline uint64_t FoldWord(uint64_t w) {
  const uint64_t seven = w & 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t from_a = seven + 0x1F1F1F1F1F1F1F1FULL;
  const uint64_t past_z = seven + 0x0505050505050505ULL;
  const uint64_t lower = from_a & ~past_z & ~w & 0x8080808080808080ULL;
  return w ^ (lower >> 2);
}

// Up to 8 bytes at p as a little-endian word, zero-filled past room. Fewer
// than 8 by fixed-size loads that overlap (4 to 7 bytes as two of 4, 1 to 3
// as three of 1): a copy of a variable size would be a call for every
// string that building keys, and every tail.
inline uint64_t LoadWord(const char* p, size_t room) {
  if (room >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  if (room >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + room - 4, 4);
    return low | (uint64_t{high} << (8 * (room - 4)));
  }
  if (room == 0) return 0;
  const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return byte(0) | byte(room / 2) | byte(room - 1);
}

int CeilLog2(size_t n) {
  int bits = 0;
  while ((size_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace

StringSet::StringSet(std::vector<std::string_view> strings, bool fold)
    : strings_(std::move(strings)), fold_(fold) {
  // members[k] for k in 1..kShortKeys: strings of k bytes; members[0]: the
  // longer ones; -1 for a string that occurs nowhere. Counted first, so
  // that each list is allocated once.
  auto class_of = [fold](std::string_view s) {
    if (s.empty()) return -1;
    if (fold && std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      return -1;  // no folded text holds a lower-case letter
    }
    return s.size() <= static_cast<size_t>(kShortKeys) ? static_cast<int>(s.size()) : 0;
  };
  size_t counts[kMaxClasses] = {};
  for (const std::string_view s : strings_) {
    if (const int k = class_of(s); k >= 0) ++counts[k];
  }
  std::vector<uint32_t> members[kMaxClasses];
  for (int k = 0; k < kMaxClasses; ++k) members[k].reserve(counts[k]);
  size_t shortest_long = SIZE_MAX;
  for (uint32_t i = 0; i < strings_.size(); ++i) {
    const int k = class_of(strings_[i]);
    if (k < 0) continue;
    members[k].push_back(i);
    if (k == 0) shortest_long = std::min(shortest_long, strings_[i].size());
  }
  const size_t long_key = std::min(shortest_long, static_cast<size_t>(kMaxKeyBytes));
  // The longest keys first.
  for (int k = 0; k < kMaxClasses; ++k) {
    const int from = k == 0 ? 0 : kMaxClasses - k;
    if (members[from].empty()) continue;
    KeyClass& c = classes_.emplace_back();
    c.key_bytes = from == 0 ? static_cast<int>(long_key) : from;
    Build(c, members[from]);
  }
  // Sampling needs every string in the long class.
  if (classes_.size() == 1 && !members[0].empty()) BuildSampler(members[0], shortest_long);
}

void StringSet::BuildSampler(const std::vector<uint32_t>& members, size_t shortest) {
  // Each step-th position holds a piece of any occurrence at one of the
  // step offsets 0 .. shortest - gram of the string.
  const int gram =
      std::clamp(static_cast<int>(std::min<size_t>(shortest, 64)) - 3, kMinGramBytes, kMaxKeyBytes);
  if (shortest < static_cast<size_t>(gram) + 1) return;
  const size_t step = shortest - static_cast<size_t>(gram) + 1;
  Sampler& s = sampler_;
  const int bits = std::clamp(CeilLog2(members.size() * step) + kGramFilterBitsPerGramLog2,
                              kMinTableBits, kMaxTableBits);
  s.gram_bytes = gram;
  s.step = step;
  s.mask = KeyMask(gram);
  s.word_mask = (uint64_t{1} << (bits - 6)) - 1;
  s.filter.assign((size_t{1} << bits) / 64, 0);
  for (const uint32_t member : members) {
    const std::string_view text = strings_[member];
    for (size_t offset = 0; offset < step; ++offset) {
      const uint64_t key = LoadWord(text.data() + offset, text.size() - offset) & s.mask;
      const FilterSpot spot = SpotOf(HashOf(key), s.word_mask);
      s.filter[spot.word] |= spot.bits;
    }
  }
}

void StringSet::Build(KeyClass& c, const std::vector<uint32_t>& members) {
  const int log2 = CeilLog2(members.size());
  const int bits = std::clamp(log2 + kFilterBitsPerStringLog2, kMinTableBits, kMaxTableBits);
  const int bucket_bits = std::clamp(log2, kMinTableBits - 2, kMaxTableBits);
  const size_t buckets = size_t{1} << bucket_bits;
  c.word_mask = (uint64_t{1} << (bits - 6)) - 1;
  c.bucket_shift = 64 - bucket_bits;
  c.filter.assign((size_t{1} << bits) / 64, 0);
  c.starts.assign(buckets + 1, 0);
  c.mask = KeyMask(c.key_bytes);
  // The key of a member, already folded: the strings are upper case.
  auto key_of = [&](uint32_t member) {
    const std::string_view s = strings_[member];
    return LoadWord(s.data(), s.size()) & c.mask;
  };
  // A counting sort by bucket: each bucket's size first, then its end, then
  // the members placed from the last one back, so that each bucket lists
  // its strings by index and starts ends up at each bucket's first entry.
  for (const uint32_t member : members) {
    const uint64_t h = HashOf(key_of(member));
    const FilterSpot spot = SpotOf(h, c.word_mask);
    c.filter[spot.word] |= spot.bits;
    ++c.starts[h >> c.bucket_shift];
  }
  for (size_t b = 1; b < buckets; ++b) c.starts[b] += c.starts[b - 1];
  c.starts[buckets] = static_cast<uint32_t>(members.size());
  c.entries.resize(members.size());
  for (size_t i = members.size(); i-- > 0;) {
    const uint64_t key = key_of(members[i]);
    const uint32_t at = --c.starts[HashOf(key) >> c.bucket_shift];
    c.entries[at] = members[i];
  }
}

// The strings of class c whose key is the one at p, compared in full;
// false when the visitor ends the search.
template <bool kFold>
bool StringSet::Verify(const KeyClass& c, uint64_t key, uint64_t hash, const char* p, size_t room,
                       Visitor& visitor) const {
  const uint64_t bucket = hash >> c.bucket_shift;
  for (uint32_t e = c.starts[bucket]; e < c.starts[bucket + 1]; ++e) {
    const uint32_t index = c.entries[e];
    const std::string_view s = strings_[index];
    if (s.size() > room || (LoadWord(s.data(), s.size()) & c.mask) != key) continue;
    const auto skip = static_cast<size_t>(c.key_bytes);
    const bool equal = kFold ? EqualsFolded(p + skip, s.data() + skip, s.size() - skip)
                             : std::memcmp(p + skip, s.data() + skip, s.size() - skip) == 0;
    if (equal && !visitor.OnHit(p, index)) return false;
  }
  return true;
}

// The position p, whose first eight bytes (folded under kFold) are word,
// against class c: its key through the filter, then in full; false when
// the visitor ends the search.
template <bool kFold>
inline bool StringSet::Test(const KeyClass& c, uint64_t word, const char* p, size_t room,
                            Visitor& visitor) const {
  const uint64_t key = word & c.mask;
  const uint64_t hash = HashOf(key);
  const FilterSpot spot = SpotOf(hash, c.word_mask);
  if ((c.filter[spot.word] & spot.bits) != spot.bits) return true;
  return Verify<kFold>(c, key, hash, p, room, visitor);
}

// What the loop over whole words reads of each class, kept together.
struct HotClass {
  uint64_t mask;
  uint64_t word_mask;
  const uint64_t* filter;
};

// Tests each start in [from, to) against the one class, as the pass over
// every position does.
template <bool kFold>
bool StringSet::SearchStarts(const char* from, const char* to, const char* end,
                             Visitor& visitor) const {
  const KeyClass& c = classes_.front();
  for (const char* p = from; p < to; ++p) {
    const auto room = static_cast<size_t>(end - p);
    if (room < static_cast<size_t>(c.key_bytes)) break;
    uint64_t word;
    if (room >= 8) {
      std::memcpy(&word, p, 8);
    } else {
      word = LoadWord(p, room);
    }
    if constexpr (kFold) word = FoldWord(word);
    if (!Test<kFold>(c, word, p, room, visitor)) return false;
  }
  return true;
}

// The sample at offset at stands for the starts at - step + 1 .. at. An
// occurrence starting at t holds t .. t + shortest - 1, and the sample among
// its starts lies at most shortest - gram bytes after t, so its piece lies
// inside the occurrence: a sample whose piece runs past the end stands for
// no occurrence.
template <bool kFold>
bool StringSet::SearchSampled(const char* begin, const char* end, Visitor& visitor) const {
  const size_t size = static_cast<size_t>(end - begin);
  const size_t step = sampler_.step;
  const uint64_t mask = sampler_.mask;
  const uint64_t word_mask = sampler_.word_mask;
  const uint64_t* const filter = sampler_.filter.data();
  // The sample at `at`, its first eight bytes (or fewer) in word: false
  // when the visitor has had enough.
  const auto sample = [&](size_t at, uint64_t word) {
    if constexpr (kFold) word = FoldWord(word);
    const FilterSpot spot = SpotOf(HashOf(word & mask), word_mask);
    if ((filter[spot.word] & spot.bits) != spot.bits) [[likely]]
      return true;
    return SearchStarts<kFold>(begin + at + 1 - step, begin + at + 1, end, visitor);
  };
  size_t at = step - 1;
  if (size >= 8) {
    for (; at <= size - 8; at += step) {
      uint64_t word;
      std::memcpy(&word, begin + at, 8);
      if (!sample(at, word)) return false;
    }
  }
  for (; at + static_cast<size_t>(sampler_.gram_bytes) <= size; at += step) {
    if (!sample(at, LoadWord(begin + at, size - at))) return false;
  }
  return true;
}

template <bool kFold>
bool StringSet::SearchIn(const char* begin, const char* end, Visitor& visitor) const {
  if (sampler_.step != 0) return SearchSampled<kFold>(begin, end, visitor);
  const char* p = begin;
  // Eight bytes can be loaded at every position up to here; the tail
  // checks each class's key length against the room left.
  const char* const whole_words_end = end - begin >= 8 ? end - 7 : begin;
  if (p < whole_words_end) {
    if (!SearchWhole<kFold>(p, whole_words_end, end, visitor)) return false;
  }
  for (; p < end; ++p) {
    const auto room = static_cast<size_t>(end - p);
    uint64_t word = LoadWord(p, room);
    if constexpr (kFold) word = FoldWord(word);
    for (const KeyClass& c : classes_) {
      if (room < static_cast<size_t>(c.key_bytes)) continue;
      if (!Test<kFold>(c, word, p, room, visitor)) return false;
    }
  }
  return true;
}

// The loop over the positions where eight bytes can be loaded, for a fixed
// number of classes, so that each class's fields stay in registers. Leaves
// p at stop unless the visitor ended the search (then false).
template <bool kFold, int kClasses>
[[gnu::always_inline]] inline bool StringSet::SearchWholeOf(const char*& p, const char* stop,
                                                            const char* end,
                                                            Visitor& visitor) const {
  HotClass hot[kClasses];
  for (int i = 0; i < kClasses; ++i) {
    const KeyClass& c = classes_[static_cast<size_t>(i)];
    hot[i] = {c.mask, c.word_mask, c.filter.data()};
  }
  // A local position: through the reference, every step would go to
  // memory and back, a chain of store and load per byte.
  for (const char* at = p; at < stop; ++at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    if constexpr (kFold) word = FoldWord(word);
    for (int i = 0; i < kClasses; ++i) {
      const uint64_t key = word & hot[i].mask;
      const uint64_t hash = HashOf(key);
      const FilterSpot spot = SpotOf(hash, hot[i].word_mask);
      if ((hot[i].filter[spot.word] & spot.bits) != spot.bits) [[likely]]
        continue;
      if (!Verify<kFold>(classes_[static_cast<size_t>(i)], key, hash, at,
                         static_cast<size_t>(end - at), visitor)) {
        return false;
      }
    }
  }
  p = stop;
  return true;
}

template <bool kFold>
[[gnu::always_inline]] inline bool StringSet::SearchWholeAnyCount(const char*& p, const char* stop,
                                                                  const char* end,
                                                                  Visitor& visitor) const {
  switch (classes_.size()) {
    case 1:
      return SearchWholeOf<kFold, 1>(p, stop, end, visitor);
    case 2:
      return SearchWholeOf<kFold, 2>(p, stop, end, visitor);
    case 3:
      return SearchWholeOf<kFold, 3>(p, stop, end, visitor);
    case 4:
      return SearchWholeOf<kFold, 4>(p, stop, end, visitor);
    default:
      return SearchWholeOf<kFold, kMaxClasses>(p, stop, end, visitor);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop where the processor has BMI2, whose shifts by a register
// take one step instead of three.
template <bool kFold>
__attribute__((target("bmi2"))) bool StringSet::SearchWholeBmi2(const char*& p, const char* stop,
                                                                const char* end,
                                                                Visitor& visitor) const {
  return SearchWholeAnyCount<kFold>(p, stop, end, visitor);
}
#endif

template <bool kFold>
bool StringSet::SearchWhole(const char*& p, const char* stop, const char* end,
                            Visitor& visitor) const {
  if (classes_.empty()) {
    p = stop;
    return true;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu::ActivePath() == cpu::Path::kAvx2 && cpu::Detected().bmi2) {
    return SearchWholeBmi2<kFold>(p, stop, end, visitor);
  }
#endif
  return SearchWholeAnyCount<kFold>(p, stop, end, visitor);
}

bool StringSet::Search(const char* begin, const char* end, Visitor& visitor) const {
  return fold_ ? SearchIn<true>(begin, end, visitor) : SearchIn<false>(begin, end, visitor);
}

bool StringSet::ContainsAny(std::string_view text) const {
  struct First : Visitor {
    bool OnHit(const char*, uint32_t) override { return false; }
  } first;
  return !Search(text.data(), text.data() + text.size(), first);
}

}  // namespace zovix
