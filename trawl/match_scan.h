// Primitives of the match finder and the match report: line numbers and the
// line scan of one search string.
//
// Everything here works on views into one buffer and allocates nothing; the
// byte work is done by the kernels of values/ (text_search.h, scan.h).
// Nothing here prints or touches the command's state.
#ifndef TRAWL_MATCH_SCAN_H_
#define TRAWL_MATCH_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "values/dyn_array.h"
#include "values/scan.h"
#include "values/text_search.h"

namespace trawl {

// After a hit, the scan of the same string looks at most this many
// characters on, counted from the hit's first character.
inline constexpr int64_t kScanWindow = 9'999'999;

// Appends value in decimal, zero-filled on the left to at least min_digits
// digits; a longer number keeps every digit. value must not be negative.
void AppendNumber(zovix::DynArray& out, int64_t value, int min_digits);

// The line scan of one search string s (the needle's) over text, a record with one line
// per attribute. Finds the first occurrence of s, reports the 1-based number
// of the line in which it starts and that line's first byte, as
// on_line(number, line_start), drops the rest of that line and everything
// more than `window` characters past the hit's first character, and goes on
// in what is left, until s no longer occurs. Further hits in a hit line are
// therefore not looked for, and the reported lines rise strictly.
//
// Works in place: the text left to scan is a position and an end into text,
// and the line number is counted on from the previous hit. Returns the lines
// dropped by the scan, which is the last reported line (0 without a hit).
//
// needle holds no mark; under folding it finds s in the text converted with
// "MCU", without converting the text.
template <typename OnLine>
int64_t ScanLines(std::string_view text, const zovix::Needle& needle, int64_t window,
                  OnLine&& on_line) {
  const size_t size = needle.text().size();
  const char* pos = text.data();
  const char* end = pos + text.size();
  int64_t dropped = 0;
  while (const char* hit = FindText(pos, end, needle)) {
    dropped += static_cast<int64_t>(
                   zovix::scan::Count({pos, static_cast<size_t>(hit - pos)}, zovix::AM)) +
               1;
    // pos starts a line, so the hit line starts after the last mark before
    // the hit, or at pos; the search back stops at the nearest mark.
    const void* before = memrchr(pos, zovix::AM, static_cast<size_t>(hit - pos));
    on_line(dropped, before == nullptr ? pos : static_cast<const char*>(before) + 1);
    if (end - hit > window) end = hit + window;
    // s holds no mark, so the hit line's mark lies after the hit.
    const char* from = hit + size < end ? hit + size : end;
    const void* mark = std::memchr(from, zovix::AM, static_cast<size_t>(end - from));
    if (mark == nullptr) break;
    pos = static_cast<const char*>(mark) + 1;
  }
  return dropped;
}

}  // namespace trawl

#endif  // TRAWL_MATCH_SCAN_H_
