// Substring search and replacement.
#include <cstring>

#include "values/value_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zovix {
namespace {

const char* LibraryFind(const char* x, std::size_t n, std::string_view t) {
  return static_cast<const char*>(memmem(x, n, t.data(), t.size()));
}

// First occurrence of t (at least 2 bytes, not longer than x) in x, or
// nullptr. 16 positions at a time are tested on the first and the last
// byte of t, and only those that pass both are compared in full; text of
// few candidates, the usual case, runs at several bytes per cycle. When the
// full comparisons cost more than the scan itself (a text and string made
// of one repeated pattern), the rest goes to the library's search, which
// is linear in every case.
const char* Find(std::string_view x, std::string_view t) {
  const std::size_t n = x.size(), m = t.size();
  const char* const p = x.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(t.front());
  const __m128i last = _mm_set1_epi8(t.back());
  std::size_t compared = 0;  // bytes spent on full comparisons
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(p + at + 1, t.data() + 1, m - 2) == 0) return p + at;
      compared += m;
      mask &= mask - 1;
    }
    if (compared > i + 4096) break;
  }
#endif
  return LibraryFind(p + i, n - i, t);
}

}  // namespace

int64_t IndexOf(std::string_view x, std::string_view t) {
  if (t.empty() || t.size() > x.size()) return 0;
  const void* hit = t.size() == 1 ? std::memchr(x.data(), t.front(), x.size()) : Find(x, t);
  if (hit == nullptr) return 0;
  return static_cast<const char*>(hit) - x.data() + 1;
}

void SwapText(DynArray& x, std::string_view from, std::string_view to) {
  if (from.empty() || from.size() > x.size()) return;
  if (from.size() == 1 && to.size() == 1) {
    // Byte for byte: no second buffer.
    const char f = from.front(), t = to.front();
    for (char& c : x.bytes()) c = (c == f) ? t : c;
    return;
  }
  const std::string_view all = x.view();
  std::size_t at = static_cast<std::size_t>(IndexOf(all, from));
  if (at == 0) return;
  // from and to may be views into x: keep copies of both.
  const ByteString from_copy(from.data(), from.size()), to_copy(to.data(), to.size());
  from = std::string_view(from_copy.data(), from_copy.size());
  to = std::string_view(to_copy.data(), to_copy.size());
  ByteString out;
  out.reserve(all.size());
  std::size_t done = 0;
  while (at != 0) {
    const std::size_t hit = done + at - 1;
    out.append(all.data() + done, hit - done);
    out.append(to.data(), to.size());
    done = hit + from.size();
    at = static_cast<std::size_t>(IndexOf(all.substr(done), from));
  }
  out.append(all.data() + done, all.size() - done);
  x.bytes().swap(out);
}

}  // namespace zovix
