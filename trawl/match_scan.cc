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

const char* FindText(const char* begin, const char* end, std::string_view s) {
  const auto room = static_cast<size_t>(end - begin);
  const size_t m = s.size();
  if (room < m) return nullptr;
  if (m == 1) return static_cast<const char*>(std::memchr(begin, s[0], room));
  // Starts [begin, last] are possible.
  const char* const last = end - m;
  const char* p = begin;
  int64_t compared = 0;
#if defined(__SSE2__)
  // Sixteen starts at a time: those whose first and last bytes both fit
  // are compared in full. One call costs no set-up beyond two broadcasts,
  // which matters when hits lie a line apart.
  const __m128i head_byte = _mm_set1_epi8(s.front());
  const __m128i tail_byte = _mm_set1_epi8(s.back());
  for (; last - p >= 15; p += 16) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(heads, head_byte), _mm_cmpeq_epi8(tails, tail_byte))));
    for (; bits != 0; bits &= bits - 1) {
      const char* start = p + __builtin_ctz(bits);
      if (std::memcmp(start + 1, s.data() + 1, m - 2) == 0) return start;
      compared += static_cast<int64_t>(m);
    }
    if (compared > kFilterSlack + kFilterFactor * (p - begin)) return FindByMemmem(p, end, s);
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
