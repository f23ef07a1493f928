// Text files as records: line feeds to attribute marks, or the two swapped.
#include "values/cpu_features.h"
#include "values/value_ops.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zovix {
namespace {

// Turns every line feed of [data, data + size) into an attribute mark (and,
// with kSwap, every mark into a line feed), in place and in one pass, a
// block of bytes at a time without a branch per block: on text of short
// lines a call per line (memchr), or a test per block, costs more than the
// scan itself. A line feed XOR kFlip is the mark, and the mark XOR kFlip the
// line feed.
constexpr char kFlip = static_cast<char>('\n' ^ kAttributeMark);

template <bool kSwap>
void FlipPortable(char* data, size_t size, size_t i) {
  for (; i < size; ++i) {
    if (data[i] == '\n' || (kSwap && data[i] == kAttributeMark)) data[i] ^= kFlip;
  }
}

template <bool kSwap>
void FlipTail(char* data, size_t size, size_t i) {
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(kAttributeMark);
  const __m128i flip = _mm_set1_epi8(kFlip);
  for (; i + 16 <= size; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hits = _mm_cmpeq_epi8(block, line_feed);
    if (kSwap) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, mark));
    block = _mm_xor_si128(block, _mm_and_si128(hits, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), block);
  }
#endif
  FlipPortable<kSwap>(data, size, i);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZOVIX_HAVE_AVX2_PATH 1
template <bool kSwap>
__attribute__((target("avx2"))) void FlipAvx2(char* data, size_t size) {
  const __m256i line_feed = _mm256_set1_epi8('\n');
  const __m256i mark = _mm256_set1_epi8(kAttributeMark);
  const __m256i flip = _mm256_set1_epi8(kFlip);
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    __m256i hits = _mm256_cmpeq_epi8(block, line_feed);
    if (kSwap) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(block, mark));
    block = _mm256_xor_si256(block, _mm256_and_si256(hits, flip));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), block);
  }
  FlipTail<kSwap>(data, size, i);
}
#endif

template <bool kSwap>
void Flip(char* data, std::size_t size) {
  const cpu::Path path = cpu::ActivePath();
#if defined(ZOVIX_HAVE_AVX2_PATH)
  if (path == cpu::Path::kAvx2) {
    FlipAvx2<kSwap>(data, size);
    return;
  }
#endif
  if (path != cpu::Path::kPortable) {
    FlipTail<kSwap>(data, size, 0);
    return;
  }
  FlipPortable<kSwap>(data, size, 0);
}

}  // namespace

void LineFeedsToMarks(char* data, std::size_t size) { Flip<false>(data, size); }

void SwapLineFeedsAndMarks(char* data, std::size_t size) { Flip<true>(data, size); }

}  // namespace zovix
