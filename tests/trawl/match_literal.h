// The line search written the slow, literal way — copy the working record,
// count the lines in front of each hit, cut the copy to the window after the
// hit, delete the hit line, look the tag up in the list so far — as the
// reference that the fast match finder is compared with.
#ifndef TESTS_TRAWL_MATCH_LITERAL_H_
#define TESTS_TRAWL_MATCH_LITERAL_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trawl::testing {

inline constexpr char kAm = static_cast<char>(0xFE);

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out.push_back(kAm);
    out += lines[i];
  }
  return out;
}

inline std::vector<std::string> SplitAttributes(const std::string& x) {
  std::vector<std::string> out;
  if (x.empty()) return out;
  size_t at = 0;
  while (true) {
    const size_t mark = x.find(kAm, at);
    out.push_back(x.substr(at, mark == std::string::npos ? std::string::npos : mark - at));
    if (mark == std::string::npos) return out;
    at = mark + 1;
  }
}

inline std::string LiteralUpper(std::string x) {
  for (char& c : x) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return x;
}

// 1-based position of t in x, 0 when absent.
inline int64_t LiteralIndexOf(const std::string& x, const std::string& t) {
  const size_t at = x.find(t);
  return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

inline int64_t LiteralCountFields(const std::string& x) {
  return x.empty() ? 0 : static_cast<int64_t>(std::count(x.begin(), x.end(), kAm)) + 1;
}

inline std::string LiteralDeleteFirst(const std::string& x) {
  const size_t mark = x.find(kAm);
  return mark == std::string::npos ? std::string() : x.substr(mark + 1);
}

inline std::string LiteralTag(int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(n));
  return text;
}

// Offset of the first byte of line n (1-based) of record; npos when the
// record has fewer lines.
inline size_t LiteralLineStart(const std::string& record, int64_t n) {
  size_t at = 0;
  for (int64_t line = 1; line < n; ++line) {
    at = record.find(kAm, at);
    if (at == std::string::npos) return at;
    ++at;
  }
  return at;
}

inline bool LiteralLocate(const std::string& tag, const std::string& list) {
  for (const std::string& attribute : SplitAttributes(list)) {
    if (attribute == tag) return true;
  }
  return false;
}

inline void LiteralAppend(std::string& list, const std::string& tag) {
  if (!list.empty()) list.push_back(kAm);
  list += tag;
}

// One string's scan of a working copy: the lines (tag less one, before the
// "no tag twice" rule) in the order found, and line_base at the end.
struct LiteralScan {
  std::vector<int64_t> lines;
  int64_t line_base = 0;
};

inline LiteralScan LiteralScanLines(std::string record, const std::string& s, int64_t window) {
  LiteralScan scan;
  while (true) {
    const int64_t p = LiteralIndexOf(record, s);
    if (p == 0) break;
    const int64_t n = LiteralCountFields(record.substr(0, static_cast<size_t>(p)));
    record =
        LiteralDeleteFirst(record.substr(static_cast<size_t>(p - 1), static_cast<size_t>(window)));
    scan.lines.push_back(n + scan.line_base);
    scan.line_base += n;
  }
  return scan;
}

// The whole line search of one candidate: hit_lines after sorting by bytes.
inline std::string LiteralLineSearch(const std::vector<std::string>& strings,
                                     const std::string& key, const std::string& record, bool fold,
                                     int64_t window) {
  std::string hit_lines;
  for (const std::string& s : strings) {
    const std::string working = fold ? LiteralUpper(record) : record;
    if ((fold ? LiteralUpper(key) : key).find(s) != std::string::npos &&
        !LiteralLocate("000000", hit_lines)) {
      LiteralAppend(hit_lines, "000000");
    }
    for (const int64_t line : LiteralScanLines(working, s, window).lines) {
      const std::string tag = LiteralTag(line + 1);
      if (!LiteralLocate(tag, hit_lines)) LiteralAppend(hit_lines, tag);
    }
  }
  std::vector<std::string> tags = SplitAttributes(hit_lines);
  std::sort(tags.begin(), tags.end());
  return JoinLines(tags);
}

}  // namespace trawl::testing

#endif  // TESTS_TRAWL_MATCH_LITERAL_H_
