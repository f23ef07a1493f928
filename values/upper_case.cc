// The "MCU" conversion: ASCII a-z to A-Z, every other byte unchanged.
#include "values/cpu_features.h"
#include "values/value_ops.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zovix {
namespace {

// Bytes from 0x80 up compare as negative and so are never taken for letters.
std::size_t UpperCaseSse2(const char* in, char* out, std::size_t size, std::size_t i) {
#if defined(__SSE2__)
  // Both compares below are strict, so the bounds sit one byte outside a-z.
  const __m128i below_a = _mm_set1_epi8('a' - 1);
  const __m128i above_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, below_a), _mm_cmplt_epi8(bytes, above_z));
    // Flipping 0x20 turns 'a' (0x61) into 'A' (0x41); bytes outside a-z are xored with zero and
    // keep their value.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_xor_si128(bytes, _mm_and_si128(lower, case_bit)));
  }
#endif
  // The first index not yet converted, from which the caller goes on; without SSE2 it is i as
  // given.
  return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZOVIX_HAVE_AVX2_PATH 1
// Must run only where the processor has AVX2; leaves up to 31 bytes at the end unconverted.
__attribute__((target("avx2"))) std::size_t UpperCaseAvx2(const char* in, char* out,
                                                          std::size_t size) {
  const __m256i below_a = _mm256_set1_epi8('a' - 1);
  const __m256i above_z = _mm256_set1_epi8('z' + 1);
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    // AVX2 has no less-than compare for bytes, so the upper bound is tested with its operands
    // swapped.
    const __m256i lower =
        _mm256_and_si256(_mm256_cmpgt_epi8(bytes, below_a), _mm256_cmpgt_epi8(above_z, bytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_xor_si256(bytes, _mm256_and_si256(lower, case_bit)));
  }
  return i;
}
#endif

}  // namespace

// Each loop takes over at the index where the wider one stopped: with AVX2, 59 bytes go as 32,
// then 16, then 11 singly.
void UpperCaseCopy(const char* in, char* out, std::size_t size) {
  std::size_t i = 0;
  const cpu::Path path = cpu::ActivePath();
#if defined(ZOVIX_HAVE_AVX2_PATH)
  if (path == cpu::Path::kAvx2) i = UpperCaseAvx2(in, out, size);
#endif
  if (path != cpu::Path::kPortable) i = UpperCaseSse2(in, out, size, i);
  for (; i < size; ++i) {
    const char c = in[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

// Works in place because each block is loaded before it is stored at the same offset; an output
// shifted a few bytes ahead would overwrite input still unread.
void UpperCaseInPlace(char* data, std::size_t size) { UpperCaseCopy(data, data, size); }

}  // namespace zovix
