#include "values/text_search.h"

#include <array>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZOVIX_HAVE_AVX2_PATH 1
#endif

#include "values/cpu_features.h"
#include "values/dyn_array.h"
#include "values/value_ops.h"

namespace zovix {

namespace {

constexpr uint8_t kCaseBit = 0x20;

constexpr bool IsLower(unsigned char b) { return b >= 'a' && b <= 'z'; }
constexpr bool IsUpper(unsigned char b) { return b >= 'A' && b <= 'Z'; }

// Upper-case letters rank a little below their lower-case forms, which keeps
// the order among letters right for case-folded text too.
constexpr uint8_t RankOf(unsigned char b) {
  constexpr std::string_view kLower = "etaoinsrhldcumfpgwybvkxjqz";  // most common first
  constexpr std::string_view kPunctuation = "\t,.()_;=/*-\"<>:{}#'[]&!+\\?|%";
  if (b == ' ') return 255;
  if (b == static_cast<unsigned char>(kAttributeMark)) return 240;
  if (IsLower(b)) return static_cast<uint8_t>(250 - 4 * kLower.find(static_cast<char>(b)));
  if (IsUpper(b))
    return static_cast<uint8_t>(210 - 4 * kLower.find(static_cast<char>(b | kCaseBit)));
  if (b >= '0' && b <= '9') return static_cast<uint8_t>(200 - 4 * (b - '0'));
  const size_t at = kPunctuation.find(static_cast<char>(b));
  if (at != std::string_view::npos) return static_cast<uint8_t>(215 - 4 * at);
  if (b < 0x20 || b >= 0x80) return 20;  // control bytes, marks, bytes of other scripts
  return 60;                             // the remaining punctuation
}

constexpr std::array<uint8_t, 256> kRanks = [] {
  std::array<uint8_t, 256> ranks{};
  for (int b = 0; b < 256; ++b)
    ranks[static_cast<size_t>(b)] = RankOf(static_cast<unsigned char>(b));
  return ranks;
}();

// Candidate starts compared in full are allowed this many compared bytes,
// plus kFilterFactor per byte scanned, before the search hands over to one
// whose time is linear whatever the text.
constexpr int64_t kFilterSlack = 4096;
constexpr int64_t kFilterFactor = 4;

// The folded search's linear fallback folds the text a chunk at a time.
constexpr size_t kFoldChunk = 64 << 10;

inline bool Equal(const char* p, const Needle& needle) {
  const std::string_view s = needle.text();
  return needle.fold() ? EqualsFolded(p, s.data(), s.size())
                       : std::memcmp(p, s.data(), s.size()) == 0;
}

// Linear in every case: the library's memmem, over folded chunks of the
// text when folding.
const char* FindLinear(const char* begin, const char* end, const Needle& needle) {
  const std::string_view s = needle.text();
  const size_t m = s.size();
  if (!needle.fold()) {
    return static_cast<const char*>(memmem(begin, static_cast<size_t>(end - begin), s.data(), m));
  }
  thread_local std::string folded;
  const size_t chunk = kFoldChunk > 4 * m ? kFoldChunk : 4 * m;
  for (const char* p = begin; static_cast<size_t>(end - p) >= m;) {
    const size_t length =
        static_cast<size_t>(end - p) < chunk ? static_cast<size_t>(end - p) : chunk;
    folded.resize(length);
    UpperCaseCopy(p, folded.data(), length);
    if (const void* hit = memmem(folded.data(), length, s.data(), m)) {
      return p + (static_cast<const char*>(hit) - folded.data());
    }
    if (p + length == end) break;
    p += length - (m - 1);  // an occurrence may straddle the chunks
  }
  return nullptr;
}

#if defined(ZOVIX_HAVE_AVX2_PATH)
// The candidate starts among the 32 from block: those whose bytes at
// offsets a and b pass the needle's two tests.
// Without masks (kMasked false) the or is left out: it costs a quarter more
// per block on the usual exact search.
template <bool kMasked>
__attribute__((target("avx2"))) inline __m256i Avx2Candidates(const char* block, size_t a, size_t b,
                                                              __m256i va, __m256i ma, __m256i vb,
                                                              __m256i mb) {
  __m256i at_a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + a));
  __m256i at_b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + b));
  if constexpr (kMasked) {
    at_a = _mm256_or_si256(at_a, ma);
    at_b = _mm256_or_si256(at_b, mb);
  }
  return _mm256_and_si256(_mm256_cmpeq_epi8(at_a, va), _mm256_cmpeq_epi8(at_b, vb));
}
#endif

// The running state of one search: where it is, and the bytes spent on
// full comparisons so far.
struct Search {
  const Needle& needle;
  const char* begin;
  const char* last;  // the last possible start
  const char* p;
  int64_t compared = 0;
  bool gave_up = false;

  // Checks the candidate starts of one block (bit k stands for block + k).
  const char* Check(const char* block, uint64_t bits) {
    for (; bits != 0; bits &= bits - 1) {
      const char* start = block + __builtin_ctzll(bits);
      if (Equal(start, needle)) return start;
      compared += static_cast<int64_t>(needle.text().size());
    }
    gave_up = compared > kFilterSlack + kFilterFactor * (block - begin);
    return nullptr;
  }

  const char* Portable() {
    const size_t a = needle.rare_offset(), b = needle.other_offset();
    const uint8_t va = needle.rare_value(), ma = needle.rare_mask();
    const uint8_t vb = needle.other_value(), mb = needle.other_mask();
    for (; p <= last; ++p) {
      if ((static_cast<uint8_t>(p[a]) | ma) != va || (static_cast<uint8_t>(p[b]) | mb) != vb)
        continue;
      if (Equal(p, needle)) return p;
      compared += static_cast<int64_t>(needle.text().size());
      if (compared > kFilterSlack + kFilterFactor * (p - begin)) {
        gave_up = true;
        return nullptr;
      }
    }
    return nullptr;
  }

#if defined(__SSE2__)
  // Sixteen starts a block, at most `blocks` blocks. One block costs no
  // set-up beyond four broadcasts, which matters when hits lie a line apart.
  template <bool kMasked>
  const char* Sse2(int64_t blocks) {
    const size_t a = needle.rare_offset(), b = needle.other_offset();
    const __m128i va = _mm_set1_epi8(static_cast<char>(needle.rare_value()));
    const __m128i ma = _mm_set1_epi8(static_cast<char>(needle.rare_mask()));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(needle.other_value()));
    const __m128i mb = _mm_set1_epi8(static_cast<char>(needle.other_mask()));
    for (; blocks > 0 && last - p >= 15; --blocks, p += 16) {
      __m128i at_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a));
      __m128i at_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b));
      if constexpr (kMasked) {
        at_a = _mm_or_si128(at_a, ma);
        at_b = _mm_or_si128(at_b, mb);
      }
      const auto bits = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at_a, va), _mm_cmpeq_epi8(at_b, vb))));
      if (bits == 0) continue;
      if (const char* hit = Check(p, bits)) return hit;
      if (gave_up) return nullptr;
    }
    return nullptr;
  }
#endif

  // The paths in turn, from the widest the switch allows: each goes as far
  // as its block size lets it, and the next narrower one takes the rest.
  template <bool kMasked>
  const char* Run() {
    const char* hit = nullptr;
    switch (cpu::ActivePath()) {
      case cpu::Path::kAvx2:
#if defined(ZOVIX_HAVE_AVX2_PATH)
        // The first blocks go 16 starts at a time, which costs less when
        // the hit is near; only a longer search moves to the wider loop.
        hit = Sse2<kMasked>(4);
        if (hit != nullptr || gave_up) return hit;
        hit = Avx2<kMasked>();
        if (hit != nullptr || gave_up) return hit;
#endif
        [[fallthrough]];
      case cpu::Path::kSse:
#if defined(__SSE2__)
        hit = Sse2<kMasked>(INT64_MAX);
        if (hit != nullptr || gave_up) return hit;
#endif
        [[fallthrough]];
      case cpu::Path::kPortable:
        break;
    }
    return Portable();
  }

#if defined(ZOVIX_HAVE_AVX2_PATH)
  // Sixty-four starts a round: text without candidates, the usual case,
  // costs one branch per 64 starts.
  template <bool kMasked>
  __attribute__((target("avx2"))) const char* Avx2() {
    const size_t a = needle.rare_offset(), b = needle.other_offset();
    const __m256i va = _mm256_set1_epi8(static_cast<char>(needle.rare_value()));
    const __m256i ma = _mm256_set1_epi8(static_cast<char>(needle.rare_mask()));
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(needle.other_value()));
    const __m256i mb = _mm256_set1_epi8(static_cast<char>(needle.other_mask()));
    for (; last - p >= 63; p += 64) {
      const __m256i low = Avx2Candidates<kMasked>(p, a, b, va, ma, vb, mb);
      const __m256i high = Avx2Candidates<kMasked>(p + 32, a, b, va, ma, vb, mb);
      const __m256i any = _mm256_or_si256(low, high);
      if (_mm256_testz_si256(any, any)) continue;
      const uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
      if (const char* hit = Check(p, bits)) return hit;
      if (gave_up) return nullptr;
    }
    for (; last - p >= 31; p += 32) {
      const auto bits = static_cast<uint32_t>(
          _mm256_movemask_epi8(Avx2Candidates<kMasked>(p, a, b, va, ma, vb, mb)));
      if (bits == 0) continue;
      if (const char* hit = Check(p, bits)) return hit;
      if (gave_up) return nullptr;
    }
    return nullptr;
  }
#endif
};

}  // namespace

uint8_t ByteRank(unsigned char b) { return kRanks[b]; }

bool EqualsFolded(const char* p, const char* upper, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const auto folded = static_cast<char>(IsLower(c) ? c ^ kCaseBit : c);
    if (folded != upper[i]) return false;
  }
  return true;
}

Needle::Needle(std::string_view s, bool fold) : text_(s) {
  never_ = s.empty();
  if (fold) {
    for (const char c : s) {
      if (IsLower(static_cast<unsigned char>(c))) never_ = true;  // no folded text holds it
    }
    // Folding matters only for a string with letters.
    for (const char c : s) fold_ = fold_ || IsUpper(static_cast<unsigned char>(c));
  }
  if (never_) return;
  // A letter under folding is as common as its commoner, lower-case form.
  auto rank = [&](size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    return kRanks[fold_ && IsUpper(c) ? c | kCaseBit : c];
  };
  // The rarest byte, then the rarest other byte at another offset (of
  // another value where the string has one, since a pair of equal bytes
  // filters worse).
  for (size_t i = 1; i < s.size(); ++i) {
    if (rank(i) < rank(rare_offset_)) rare_offset_ = i;
  }
  if (s.size() > 1) {
    other_offset_ = rare_offset_ == 0 ? 1 : 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (i == rare_offset_) continue;
      const bool distinct = s[i] != s[rare_offset_];
      const bool other_distinct = s[other_offset_] != s[rare_offset_];
      if ((distinct && !other_distinct) ||
          (distinct == other_distinct && rank(i) < rank(other_offset_))) {
        other_offset_ = i;
      }
    }
  }
  // Under folding a text byte passes for the upper-case letter L when it is
  // L or its lower-case form: both give L's lower-case form once the case
  // bit is set. Other bytes that this lets through fail the full compare.
  auto filter = [&](size_t i, uint8_t& value, uint8_t& mask) {
    const auto c = static_cast<unsigned char>(s[i]);
    mask = fold_ && IsUpper(c) ? kCaseBit : 0;
    value = static_cast<uint8_t>(c | mask);
  };
  filter(rare_offset_, rare_value_, rare_mask_);
  filter(other_offset_, other_value_, other_mask_);
}

const char* FindText(const char* begin, const char* end, const Needle& needle) {
  if (needle.never()) return nullptr;
  const std::string_view s = needle.text();
  const auto room = static_cast<size_t>(end - begin);
  const size_t m = s.size();
  if (room < m) return nullptr;
  if (m == 1 && !needle.fold()) return static_cast<const char*>(std::memchr(begin, s[0], room));

  Search search{needle, begin, end - m, begin};
  const char* hit =
      (needle.rare_mask() | needle.other_mask()) != 0 ? search.Run<true>() : search.Run<false>();
  if (hit == nullptr && search.gave_up) return FindLinear(search.p, end, needle);
  return hit;
}

}  // namespace zovix
