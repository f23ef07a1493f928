// Substring search and replacement.
#include <cstring>

#include "values/text_search.h"
#include "values/value_ops.h"

namespace zovix {

// Positions count from 1, so 0 can mean no match; an empty t also gives 0.
int64_t IndexOf(std::string_view x, std::string_view t) {
  if (t.empty() || t.size() > x.size()) return 0;
  const char* hit = FindText(x.data(), x.data() + x.size(), Needle(t));
  if (hit == nullptr) return 0;
  return hit - x.data() + 1;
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
    // at counts from 1 relative to done: for "bc" in "abcabc", the second pass has done 3 and at
    // 2, so hit is 4.
    const std::size_t hit = done + at - 1;
    out.append(all.data() + done, hit - done);
    out.append(to.data(), to.size());
    done = hit + from.size();
    // Resuming past the match in the old text keeps inserted text from being rescanned: "aa" to
    // "b" turns "aaa" into "ba".
    at = static_cast<std::size_t>(IndexOf(all.substr(done), from));
  }
  out.append(all.data() + done, all.size() - done);
  // all views the bytes of x, so x must stay unchanged until the last append is done.
  x.bytes().swap(out);
}

}  // namespace zovix
