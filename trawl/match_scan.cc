#include "trawl/match_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "values/value_ops.h"

namespace trawl {

namespace {

constexpr auto kMarkByte = static_cast<unsigned char>(zovix::AM);

#if defined(__SSE2__)
// Each byte lane of the comparison result is 0 or -1; subtracting it 255
// times at most keeps every lane's count within one byte.
constexpr int kBlocksPerSum = 255;
#endif

// Candidate starts checked byte by byte are allowed this many compared
// bytes, plus kFilterFactor per byte scanned, before the search hands over
// to memmem, whose time is linear whatever the text.
constexpr int64_t kFilterSlack = 4096;
constexpr int64_t kFilterFactor = 4;

const char* FindByMemmem(const char* begin, const char* end, std::string_view s) {
  return static_cast<const char*>(
      memmem(begin, static_cast<size_t>(end - begin), s.data(), s.size()));
}

}  // namespace

namespace {

// How often a byte turns up in the text people search (prose, source code,
// data with one line per attribute): higher is more common. Only the order
// matters; it picks the needle's bytes that filter candidates best, and a
// poor guess costs speed, never a result. Upper-case letters rank a little
// below their lower-case forms, which keeps the order among letters right
// for case-folded text too.
constexpr uint8_t ByteCommonness(unsigned char b) {
  constexpr std::string_view kLower = "etaoinsrhldcumfpgwybvkxjqz";  // most common first
  if (b == ' ') return 255;
  if (b == kMarkByte) return 240;
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(250 - 4 * kLower.find(static_cast<char>(b)));
  if (b >= 'A' && b <= 'Z') {
    return static_cast<uint8_t>(
        210 - 4 * kLower.find(static_cast<char>(b - 'A' + 'a')));
  }
  if (b >= '0' && b <= '9') return static_cast<uint8_t>(200 - 4 * (b - '0'));
  constexpr std::string_view kCommonPunctuation = "\t,.()_;=/*-\"<>:{}#'[]&!+\\?|%";
  const size_t at = kCommonPunctuation.find(static_cast<char>(b));
  if (at != std::string_view::npos) return static_cast<uint8_t>(215 - 4 * at);
  if (b < 0x20 || b >= 0x80) return 20;  // control bytes, marks, bytes of other scripts
  return 60;                             // the remaining punctuation
}

}  // namespace

Needle::Needle(std::string_view s) : text_(s) {
  if (s.size() < 2) return;
  // The rarest byte, then the rarest other byte at another offset (of
  // another value where the needle has one, since a pair of equal bytes
  // filters worse).
  auto commonness = [&](size_t i) { return ByteCommonness(static_cast<unsigned char>(s[i])); };
  for (size_t i = 1; i < s.size(); ++i) {
    if (commonness(i) < commonness(rare_offset_)) rare_offset_ = i;
  }
  other_offset_ = rare_offset_ == 0 ? 1 : 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == rare_offset_) continue;
    const bool distinct = s[i] != s[rare_offset_];
    const bool other_distinct = s[other_offset_] != s[rare_offset_];
    if ((distinct && !other_distinct) ||
        (distinct == other_distinct && commonness(i) < commonness(other_offset_))) {
      other_offset_ = i;
    }
  }
}

namespace {

// Checks the candidate starts of one block: bit k of bits stands for
// block + k. Gives the first that holds the needle, or nullptr; adds the
// bytes it compared to compared.
inline const char* CheckCandidates(const char* block, uint32_t bits, std::string_view s,
                                   int64_t& compared) {
  for (; bits != 0; bits &= bits - 1) {
    const char* start = block + __builtin_ctz(bits);
    if (std::memcmp(start, s.data(), s.size()) == 0) return start;
    compared += static_cast<int64_t>(s.size());
  }
  return nullptr;
}

#if defined(__x86_64__)
// The candidate starts among the 32 from block: those with the needle's
// rarest byte at offset a and its other chosen byte at offset b.
__attribute__((target("avx2"))) inline __m256i Avx2Candidates(const char* block, size_t a,
                                                               size_t b, __m256i rare,
                                                               __m256i other) {
  const __m256i at_a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + a));
  const __m256i at_b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + b));
  return _mm256_and_si256(_mm256_cmpeq_epi8(at_a, rare), _mm256_cmpeq_epi8(at_b, other));
}

// Thirty-two candidate starts at a time, two blocks a round. Returns the
// hit, or nullptr with p advanced to where the caller's narrower loops go
// on; gave_up is set when near misses pile up and the caller should hand
// over to memmem.
__attribute__((target("avx2"))) const char* FindAvx2(const char*& p, const char* begin,
                                                     const char* last, const Needle& needle,
                                                     int64_t& compared, bool& gave_up) {
  const std::string_view s = needle.text();
  const size_t a = needle.rare_offset();
  const size_t b = needle.other_offset();
  const __m256i rare = _mm256_set1_epi8(s[a]);
  const __m256i other = _mm256_set1_epi8(s[b]);
  // Checks one block's candidates; false when the search should stop here.
  auto check = [&](const char* block, uint32_t bits, const char*& hit) {
    hit = CheckCandidates(block, bits, s, compared);
    gave_up = hit == nullptr && compared > kFilterSlack + kFilterFactor * (block - begin);
    return hit == nullptr && !gave_up;
  };
  const char* hit = nullptr;
  // Text without candidates, the usual case, costs one branch per 64 starts.
  for (; last - p >= 63; p += 64) {
    const __m256i low = Avx2Candidates(p, a, b, rare, other);
    const __m256i high = Avx2Candidates(p + 32, a, b, rare, other);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    if (!check(p, static_cast<uint32_t>(_mm256_movemask_epi8(low)), hit)) return hit;
    if (!check(p + 32, static_cast<uint32_t>(_mm256_movemask_epi8(high)), hit)) {
      if (gave_up) p += 32;
      return hit;
    }
  }
  for (; last - p >= 31; p += 32) {
    const auto bits =
        static_cast<uint32_t>(_mm256_movemask_epi8(Avx2Candidates(p, a, b, rare, other)));
    if (bits != 0 && !check(p, bits, hit)) return hit;
  }
  return nullptr;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

const char* FindText(const char* begin, const char* end, const Needle& needle) {
  const std::string_view s = needle.text();
  const auto room = static_cast<size_t>(end - begin);
  const size_t m = s.size();
  if (room < m) return nullptr;
  if (m == 1) return static_cast<const char*>(std::memchr(begin, s[0], room));
  // Starts [begin, last] are possible.
  const char* const last = end - m;
  const char* p = begin;
  int64_t compared = 0;
#if defined(__SSE2__)
  // Sixteen starts at a time, tested on the needle's two rarest bytes first.
  // One block costs no set-up beyond two broadcasts, which matters when
  // hits lie a line apart: the first blocks are always searched this way,
  // and only a longer search moves to the wider loop.
  const size_t a = needle.rare_offset();
  const size_t b = needle.other_offset();
  const __m128i rare = _mm_set1_epi8(s[a]);
  const __m128i other = _mm_set1_epi8(s[b]);
  bool gave_up = false;
  auto sse2_block = [&]() -> const char* {
    const __m128i at_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a));
    const __m128i at_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(at_a, rare), _mm_cmpeq_epi8(at_b, other))));
    if (bits == 0) return nullptr;
    const char* hit = CheckCandidates(p, bits, s, compared);
    gave_up = hit == nullptr && compared > kFilterSlack + kFilterFactor * (p - begin);
    return hit;
  };
  constexpr int kNarrowBlocksFirst = 4;
  for (int blocks = 0; blocks < kNarrowBlocksFirst && last - p >= 15; ++blocks, p += 16) {
    if (const char* hit = sse2_block()) return hit;
    if (gave_up) return FindByMemmem(p, end, s);
  }
#endif
#if defined(__x86_64__)
  if (kHaveAvx2 && last - p >= 31) {
    bool avx2_gave_up = false;
    if (const char* hit = FindAvx2(p, begin, last, needle, compared, avx2_gave_up)) return hit;
    if (avx2_gave_up) return FindByMemmem(p, end, s);
  }
#endif
#if defined(__SSE2__)
  for (; last - p >= 15; p += 16) {
    if (const char* hit = sse2_block()) return hit;
    if (gave_up) return FindByMemmem(p, end, s);
  }
#endif
  for (; p <= last; ++p) {
    if (*p == s.front() && std::memcmp(p + 1, s.data() + 1, m - 1) == 0) return p;
    if (++compared > kFilterSlack + kFilterFactor * (p - begin)) return FindByMemmem(p, end, s);
  }
  return nullptr;
}

int64_t CountMarks(const char* begin, const char* end) {
  int64_t count = 0;
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kMarkByte));
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i lanes = zero;
    int blocks = 0;
    for (; blocks < kBlocksPerSum && end - p >= 16; ++blocks, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, mark));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  }
#endif
  for (; p < end; ++p) count += static_cast<unsigned char>(*p) == kMarkByte;
  return count;
}

const char* SkipMarks(const char* begin, const char* end, int64_t n) {
  const char* p = begin;
  if (n <= 0) return p;
#if defined(__SSE2__)
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kMarkByte));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Walking the block's marks bit by bit costs one step per mark passed,
    // which the caller pays for anyway.
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, mark)));
         bits != 0; bits &= bits - 1) {
      if (--n == 0) return p + __builtin_ctz(bits) + 1;
    }
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) == kMarkByte && --n == 0) return p + 1;
  }
  return nullptr;
}

void FoldUpper(std::string_view text, zovix::DynArray& out) {
  out.resize(text.size());
  zovix::UpperCaseCopy(text.data(), out.data(), text.size());
}

void AppendNumber(zovix::DynArray& out, int64_t value, int min_digits) {
  // Built right to left in a buffer wide enough for any fill asked for here
  // and any 64-bit number, then appended at once.
  char digits[32];
  const int fill = min_digits < 20 ? min_digits : 20;
  char* end = digits + sizeof digits;
  char* p = end;
  auto rest = static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (end - p < fill) *--p = '0';
  out.append(std::string_view(p, static_cast<size_t>(end - p)));
}

}  // namespace trawl
