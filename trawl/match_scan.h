// Byte-level primitives of the match finder and the match report: finding a
// string, counting and skipping attribute marks, case folding, line numbers
// and the line scan of one search string.
//
// Everything here works on views into one buffer and allocates nothing; the
// loops run at memchr/memmem speed (SSE2 where the target has it). Nothing
// here prints or touches the command's state. The string search runs 32
// candidate starts at a time where the processor has AVX2.
#ifndef TRAWL_MATCH_SCAN_H_
#define TRAWL_MATCH_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "values/dyn_array.h"

namespace trawl {

// After a hit, the scan of the same string looks at most this many
// characters on, counted from the hit's first character.
inline constexpr int64_t kScanWindow = 9'999'999;

// A search string prepared for FindText: the string and the offsets of the
// two of its bytes that are least likely to occur in text, which the search
// tests first at every candidate start. Preparing costs one pass over the
// string; a scan prepares its string once and searches with it many times.
class Needle {
 public:
  explicit Needle(std::string_view s);
  std::string_view text() const { return text_; }
  size_t rare_offset() const { return rare_offset_; }
  size_t other_offset() const { return other_offset_; }

 private:
  std::string_view text_;
  size_t rare_offset_ = 0;
  size_t other_offset_ = 0;
};

// The first occurrence of the needle in [begin, end), or nullptr. The
// needle's text must not be "". Cheap to call for each of many close hits;
// linear in the bytes scanned.
const char* FindText(const char* begin, const char* end, const Needle& needle);
inline const char* FindText(const char* begin, const char* end, std::string_view s) {
  return FindText(begin, end, Needle(s));
}

inline bool Contains(std::string_view text, std::string_view s) {
  return !s.empty() && FindText(text.data(), text.data() + text.size(), s) != nullptr;
}

// Number of attribute marks in [begin, end).
int64_t CountMarks(const char* begin, const char* end);

// The position just past the n-th attribute mark at or after begin (begin
// itself for n <= 0), or nullptr when [begin, end) holds fewer than n marks.
const char* SkipMarks(const char* begin, const char* end, int64_t n);

// out = text with a-z turned to A-Z and every other byte unchanged (the
// "MCU" conversion). out keeps its capacity from call to call.
void FoldUpper(std::string_view text, zovix::DynArray& out);

// Appends value in decimal, zero-filled on the left to at least min_digits
// digits; a longer number keeps every digit. value must not be negative.
void AppendNumber(zovix::DynArray& out, int64_t value, int min_digits);

// The line scan of one search string s over text, a record with one line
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
template <typename OnLine>
int64_t ScanLines(std::string_view text, std::string_view s, int64_t window, OnLine&& on_line) {
  if (s.empty()) return 0;
  const Needle needle(s);
  const char* pos = text.data();
  const char* end = pos + text.size();
  int64_t dropped = 0;
  while (const char* hit = FindText(pos, end, needle)) {
    dropped += CountMarks(pos, hit) + 1;
    // pos starts a line, so the hit line starts after the last mark before
    // the hit, or at pos; the search back stops at the nearest mark.
    const void* before = memrchr(pos, zovix::AM, static_cast<size_t>(hit - pos));
    on_line(dropped, before == nullptr ? pos : static_cast<const char*>(before) + 1);
    if (end - hit > window) end = hit + window;
    // s holds no mark, so the hit line's mark lies after the hit.
    const char* from = hit + s.size() < end ? hit + s.size() : end;
    const void* mark = std::memchr(from, zovix::AM, static_cast<size_t>(end - from));
    if (mark == nullptr) break;
    pos = static_cast<const char*>(mark) + 1;
  }
  return dropped;
}

}  // namespace trawl

#endif  // TRAWL_MATCH_SCAN_H_
