#include "values/scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZOVIX_HAVE_AVX2_PATH 1
#endif

#include "values/cpu_features.h"

namespace zovix::scan {
namespace {

#if defined(__SSE2__)
inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i set when byte i of the 64 bytes at p equals the byte in needle.
inline uint64_t Mask64(const char* p, __m128i needle) {
  const auto m0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p), needle)));
  const auto m1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p + 16), needle)));
  const auto m2 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p + 32), needle)));
  const auto m3 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p + 48), needle)));
  return uint64_t{m0} | uint64_t{m1} << 16 | uint64_t{m2} << 32 | uint64_t{m3} << 48;
}

inline std::size_t SumLanes(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// Bits set in m. Written out so that targets without a population-count
// instruction get this instead of a call into the runtime library.
inline std::size_t PopCount(uint64_t m) {
  m = m - ((m >> 1) & 0x5555555555555555ULL);
  m = (m & 0x3333333333333333ULL) + ((m >> 2) & 0x3333333333333333ULL);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((m * 0x0101010101010101ULL) >> 56);
}

// Offset of the n-th set bit of m (n >= 1, m holds at least n bits).
inline unsigned NthBit(uint64_t m, std::size_t n) {
  while (--n > 0) m &= m - 1;
  return static_cast<unsigned>(__builtin_ctzll(m));
}

#if defined(ZOVIX_HAVE_AVX2_PATH)
// Whole 32-byte blocks of [p, p + left): returns the count, moves p and left.
__attribute__((target("avx2"))) std::size_t CountAvx2(const char*& p, std::size_t& left, char d) {
  const __m256i needle = _mm256_set1_epi8(d);
  std::size_t total = 0;
  while (left >= 64) {
    std::size_t blocks = left / 64;
    if (blocks > 255) blocks = 255;
    __m256i a0 = _mm256_setzero_si256(), a1 = a0;
    for (std::size_t i = 0; i < blocks; ++i, p += 64) {
      a0 = _mm256_sub_epi8(
          a0, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), needle));
      a1 = _mm256_sub_epi8(
          a1,
          _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), needle));
    }
    const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(a0, _mm256_setzero_si256()),
                                          _mm256_sad_epu8(a1, _mm256_setzero_si256()));
    total +=
        static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    left -= blocks * 64;
  }
  return total;
}
#endif

}  // namespace

std::size_t Count(std::string_view x, char d) {
  const char* p = x.data();
  std::size_t left = x.size();
  std::size_t total = 0;
  const cpu::Path path = cpu::ActivePath();
#if defined(ZOVIX_HAVE_AVX2_PATH)
  if (path == cpu::Path::kAvx2) total += CountAvx2(p, left, d);
#endif
#if defined(__SSE2__)
  if (path != cpu::Path::kPortable) {
    // An equal byte gives 0xFF from cmpeq; subtracting it adds 1 to that
    // byte lane. Each lane sees one byte per 64-byte block, so 255 blocks
    // fit before a lane could wrap; then the lanes are summed.
    const __m128i needle = _mm_set1_epi8(d);
    while (left >= 64) {
      std::size_t blocks = left / 64;
      if (blocks > 255) blocks = 255;
      __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
      for (std::size_t i = 0; i < blocks; ++i, p += 64) {
        a0 = _mm_sub_epi8(a0, _mm_cmpeq_epi8(Load(p), needle));
        a1 = _mm_sub_epi8(a1, _mm_cmpeq_epi8(Load(p + 16), needle));
        a2 = _mm_sub_epi8(a2, _mm_cmpeq_epi8(Load(p + 32), needle));
        a3 = _mm_sub_epi8(a3, _mm_cmpeq_epi8(Load(p + 48), needle));
      }
      total += SumLanes(a0) + SumLanes(a1) + SumLanes(a2) + SumLanes(a3);
      left -= blocks * 64;
    }
    // The short spans between close hits end here: 16 bytes at a time.
    if (left >= 16) {
      __m128i lanes = _mm_setzero_si128();
      for (; left >= 16; left -= 16, p += 16)
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(Load(p), needle));
      total += SumLanes(lanes);
    }
  }
#endif
  for (; left > 0; --left, ++p) total += (*p == d);
  return total;
}

std::size_t FindNth(std::string_view x, char d, std::size_t n) {
  if (n == 0 || n > x.size()) return kNotFound;
  const char* const base = x.data();
  const char* p = base;
  std::size_t left = x.size();
#if defined(__SSE2__)
  if (cpu::ActivePath() != cpu::Path::kPortable) {
    // Whole blocks that hold fewer than the wanted bytes are skipped on a
    // population count, so dense delimiters cost no more than sparse ones.
    const __m128i needle = _mm_set1_epi8(d);
    // Runs of 256 bytes are counted with byte lanes first (a lane takes at
    // most 16), which is cheaper than four masks per 64 bytes.
    for (; left >= 256; p += 256, left -= 256) {
      __m128i lanes = _mm_setzero_si128();
      for (int i = 0; i < 256; i += 16) {
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(Load(p + i), needle));
      }
      const std::size_t in_run = SumLanes(lanes);
      if (in_run >= n) break;
      n -= in_run;
    }
    for (; left >= 64; p += 64, left -= 64) {
      const uint64_t m = Mask64(p, needle);
      const auto in_block = m == 0 ? 0 : PopCount(m);
      if (in_block >= n) return static_cast<std::size_t>(p - base) + NthBit(m, n);
      n -= in_block;
    }
  }
#endif
  while (left > 0) {
    const void* hit = std::memchr(p, d, left);
    if (hit == nullptr) return kNotFound;
    const auto* h = static_cast<const char*>(hit);
    if (--n == 0) return static_cast<std::size_t>(h - base);
    left -= static_cast<std::size_t>(h + 1 - p);
    p = h + 1;
  }
  return kNotFound;
}

bool Field(std::string_view x, char d, int64_t n, Span& span) {
  if (n < 1) return false;
  std::size_t begin = 0;
  if (n > 1) {
    const std::size_t mark = FindNth(x, d, static_cast<std::size_t>(n - 1));
    if (mark == kNotFound) return false;
    begin = mark + 1;
  }
  span.begin = begin;
  span.end = FindOrEnd(x, d, begin);
  return true;
}

}  // namespace zovix::scan
