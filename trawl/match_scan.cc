#include "trawl/match_scan.h"

namespace trawl {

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
