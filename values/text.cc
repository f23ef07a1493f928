// Substrings and building texts.
#include "values/value_ops.h"

namespace zovix {

// Cuts a view out of a text without copying, and builds new arrays of spaces or of joined parts.
std::string_view Substr(std::string_view x, int64_t start, int64_t length) {
  if (length <= 0) return {};
  if (start < 1) start = 1;
  if (static_cast<uint64_t>(start) > x.size()) return {};
  const auto from = static_cast<std::size_t>(start - 1);
  // substr itself cuts a length that runs past the end: "abc" from 2 for 9 gives "bc".
  return x.substr(from, static_cast<std::size_t>(length));
}

DynArray Spaces(int64_t n) {
  DynArray out;
  if (n > 0) out.bytes().assign(static_cast<std::size_t>(n), ' ');
  return out;
}

DynArray Concat(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  DynArray out;
  out.reserve(total);
  for (std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace zovix
