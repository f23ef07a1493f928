// The lines of a text as the tests read a program's output: split at each
// line feed, without it; a last line with no line feed is a line too.
#ifndef TESTS_SUPPORT_TEXT_LINES_H_
#define TESTS_SUPPORT_TEXT_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace trawl::testing {

inline std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_TEXT_LINES_H_
