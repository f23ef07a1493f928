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
#include <vector>

#include "values/dyn_array.h"
#include "values/scan.h"
#include "values/string_set.h"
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
    dropped +=
        static_cast<int64_t>(zovix::scan::Count({pos, static_cast<size_t>(hit - pos)}, zovix::AM)) +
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

// Working space of ScanLinesOfSet, kept from call to call: the first hit of
// each string in the current text, and which strings have one.
struct SetScanScratch {
  std::vector<const char*> first;
  std::vector<uint32_t> touched;
};

// The line scans of all strings of a set in one pass over text: calls
// on_line(number, line_start, index) for each occurrence of string `index`
// that lies in a line its own ScanLines would report, in the order of the
// occurrences. A line may come several times, for one string or several;
// the numbers never fall. The strings hold no mark.
template <typename OnLine>
void ScanLinesOfSet(std::string_view text, const zovix::StringSet& set, int64_t window,
                    SetScanScratch& scratch, OnLine&& on_line) {
  struct Lines final : zovix::StringSet::Visitor {
    const zovix::StringSet& set;
    int64_t window;
    SetScanScratch& scratch;
    OnLine& on_line;
    const char* counted_to;  // marks before here are counted in line
    const char* line_start;
    int64_t line = 1;

    Lines(const zovix::StringSet& s, int64_t w, SetScanScratch& sc, OnLine& f, const char* begin)
        : set(s), window(w), scratch(sc), on_line(f), counted_to(begin), line_start(begin) {}

    bool OnHit(const char* start, uint32_t index) override {
      const char*& first = scratch.first[index];
      if (first == nullptr) {
        first = start;
        scratch.touched.push_back(index);
      } else if (start + set.string(index).size() - first > window) {
        // Past the window that the string's first hit left it.
        return true;
      }
      if (start > counted_to) {
        const auto span = static_cast<size_t>(start - counted_to);
        const auto marks = static_cast<int64_t>(zovix::scan::Count({counted_to, span}, zovix::AM));
        if (marks != 0) {
          line += marks;
          line_start = static_cast<const char*>(memrchr(counted_to, zovix::AM, span)) + 1;
        }
        counted_to = start;
      }
      on_line(line, line_start, index);
      return true;
    }
  };
  if (scratch.first.size() < set.size()) scratch.first.resize(set.size(), nullptr);
  Lines lines(set, window, scratch, on_line, text.data());
  set.Search(text.data(), text.data() + text.size(), lines);
  for (const uint32_t index : scratch.touched) scratch.first[index] = nullptr;
  scratch.touched.clear();
}

}  // namespace trawl

#endif  // TRAWL_MATCH_SCAN_H_
