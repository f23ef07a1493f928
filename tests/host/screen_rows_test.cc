// The rows text takes on a terminal of a given width, from a given column:
// the arithmetic the page breaks stand on.
#include "host/output/screen_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace zovix {
namespace {

// Each case gives RowsEnded a starting column and checks both its result and the column it leaves
// behind, since the next piece of text would continue from there.
TEST(ScreenRows, LineFeedsWrapsTabsAndCodes) {
  const std::string kWide = "\xE4\xB8\xAD";                           // two columns
  const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one cluster, four
  struct Case {
    const char* name;
    std::string text;
    int width;
    int from;  // the column it starts at
    // Counts the rows ended, not the rows occupied: "abc" at width 10 gives 0.
    long rows;
    int column;
  };
  // A full row stays open, with the column equal to the width, until something more needs room. So
  // 30 characters at width 10 end 2 rows and rest at column 10, while 35 wrap before the 11th,
  // 21st and 31st and give 3 rows and column 5. A two-column character at column 9 would reach 11,
  // so it moves whole to the next row.
  const Case kCases[] = {
      {"empty", "", 10, 3, 0, 3},
      {"fits", "abc", 10, 0, 0, 3},
      {"exactly the width stays at the margin", std::string(10, 'x'), 10, 0, 0, 10},
      {"one past the margin wraps", std::string(11, 'x'), 10, 0, 1, 1},
      {"from the middle of a row", std::string(6, 'x'), 10, 5, 1, 1},
      {"from the margin", "x", 10, 10, 1, 1},
      {"many rows", std::string(35, 'x'), 10, 0, 3, 5},
      {"many rows, whole", std::string(30, 'x'), 10, 0, 2, 10},
      {"line feeds end rows", "a\nb\n", 10, 0, 2, 0},
      {"a line feed at the margin ends one row", std::string(10, 'x') + "\n", 10, 0, 1, 0},
      {"never wraps at width 0", std::string(100, 'x'), 0, 0, 0, 100},
      {"a wide character does not split", "123456789" + kWide, 10, 0, 1, 2},
      {"wider than the page, at a row's start it stays there", kWide, 1, 0, 0, 2},
      {"a cluster takes all its columns", "12345678" + kThumbTone, 10, 0, 1, 4},
      {"a combining mark takes none", "abcdefghij\xCC\x81", 10, 0, 0, 10},
      {"a tab goes to the next stop", "\tab", 20, 0, 0, 10},
      {"a tab stops at the margin", "\t\t", 10, 0, 0, 10},
      {"a colour code takes no column", "\x1b[1;31mhit\x1b[0m", 10, 0, 0, 3},
      {"carriage return goes back", "abcdef\rxy", 10, 0, 0, 2},
      {"a stray byte is one column", std::string(10, 'x') + "\xFF", 10, 0, 1, 1},
  };
  for (const Case& c : kCases) {
    // Made anew for each case, because the call changes it.
    ScreenColumn at{c.from};
    EXPECT_EQ(RowsEnded(c.text, c.width, at), c.rows) << c.name;
    EXPECT_EQ(at.column, c.column) << c.name;
  }
}

}  // namespace
}  // namespace zovix
