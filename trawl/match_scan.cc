#include "trawl/match_scan.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawl {

namespace {

constexpr auto kMarkByte = static_cast<unsigned char>(zovix::AM);

#if defined(__SSE2__)
// Each byte lane of the comparison result is 0 or -1; subtracting it 255
// times at most keeps every lane's count within one byte.
constexpr int kBlocksPerSum = 255;
#endif

}  // namespace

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
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, mark)));
    const int found = __builtin_popcount(bits);
    if (found < n) {
      n -= found;
      p += 16;
      continue;
    }
    // The n-th mark lies in this block: drop the n - 1 lowest bits.
    for (int64_t i = 1; i < n; ++i) bits &= bits - 1;
    return p + __builtin_ctz(bits) + 1;
  }
#endif
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) == kMarkByte && --n == 0) return p + 1;
  }
  return nullptr;
}

void FoldUpper(std::string_view text, zovix::DynArray& out) {
  out.resize(text.size());
  const char* in = text.data();
  char* dst = out.data();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i below_a = _mm_set1_epi8('a' - 1);
  const __m128i above_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  // Bytes from 0x80 up compare as negative and so are never taken for letters.
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, below_a), _mm_cmplt_epi8(bytes, above_z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_xor_si128(bytes, _mm_and_si128(lower, case_bit)));
  }
#endif
  for (; i < text.size(); ++i) {
    const char c = in[i];
    dst[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

void AppendNumber(zovix::DynArray& out, int64_t value, int min_digits) {
  char digits[24];
  int length = 0;
  auto rest = static_cast<uint64_t>(value);
  do {
    digits[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (int i = length; i < min_digits; ++i) out.push_back('0');
  while (length > 0) out.push_back(digits[--length]);
}

bool ParseTag(std::string_view tag, int64_t& value) {
  if (tag.empty()) return false;
  int64_t n = 0;
  for (const char c : tag) {
    if (c < '0' || c > '9') return false;
    if (n > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return false;
    n = n * 10 + (c - '0');
  }
  value = n;
  return true;
}

}  // namespace trawl
