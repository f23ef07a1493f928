// Byte scans that the value operations and the match finder are built on:
// counting one byte (attribute marks, mostly) and finding the n-th
// occurrence of one byte.
//
// Both run over 64-byte blocks with SSE2 (Count with AVX2 too) as
// cpu::ActivePath() says, and plain loops or memchr on the portable path.
// Neither allocates.
#ifndef ZOVIX_VALUES_SCAN_H_
#define ZOVIX_VALUES_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zovix::scan {

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Number of bytes of x equal to d.
std::size_t Count(std::string_view x, char d);

// Offset of the n-th byte d in x (n >= 1); kNotFound when x holds fewer.
std::size_t FindNth(std::string_view x, char d, std::size_t n);

// Offset of the first byte d in x at or after from; x.size() when none.
inline std::size_t FindOrEnd(std::string_view x, char d, std::size_t from) {
  if (from >= x.size()) return x.size();
  const void* hit = __builtin_memchr(x.data() + from, d, x.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - x.data()) : x.size();
}

// Bounds [begin, end) of field n (1-based) of x split by d; false when x
// has fewer fields. An empty x has one empty field here: callers that count
// "" as no fields check that themselves.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};
bool Field(std::string_view x, char d, int64_t n, Span& span);

}  // namespace zovix::scan

#endif  // ZOVIX_VALUES_SCAN_H_
