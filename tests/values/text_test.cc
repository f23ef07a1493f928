/*
 * Checks the basic text operations: cutting by 1-based position, length, runs of spaces, joining,
 * and the in-place conversion between line feeds and marks. The first group uses fixed examples
 * with out-of-range numbers among them. The conversion is compared with a plain byte-by-byte loop
 * on each CPU path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/each_cpu_path.h"
#include "values/value_ops.h"

namespace zovix {
namespace {

TEST(SubstrTest, CutsAtTheEnd) {
  struct Case {
    const char* name;
    const char* x;
    // Any int64_t is allowed here: with start 2 and the largest length, start + length would
    // overflow, yet the result must be "bc".
    int64_t start, length;
    const char* want;
  } const kCases[] = {
      {"prefix", "abcdef", 1, 3, "abc"},
      {"middle", "abcdef", 3, 2, "cd"},
      {"cut at the end", "abcdef", 5, 9999999, "ef"},
      {"last byte", "abcdef", 6, 1, "f"},
      {"start beyond the end", "abcdef", 7, 1, ""},
      {"length zero", "abcdef", 1, 0, ""},
      {"length negative", "abcdef", 1, -4, ""},
      {"start below 1 counts from 1", "abcdef", 0, 2, "ab"},
      {"empty text", "", 1, 5, ""},
      {"huge length", "abc", 2, std::numeric_limits<int64_t>::max(), "bc"},
      {"huge start", "abc", std::numeric_limits<int64_t>::max(), 1, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Substr(c.x, c.start, c.length), c.want) << c.name;
  }
}

TEST(TextTest, LengthSpacesConcat) {
  EXPECT_EQ(Length(""), 0);
  // Length counts bytes, so the mark counts as one. The literal is split because "\xFEb" would
  // read b as a third hex digit.
  EXPECT_EQ(Length("a\xFE"
                   "b"),
            3);
  EXPECT_EQ(Spaces(5).view(), "     ");
  EXPECT_EQ(Spaces(0).view(), "");
  // A negative count gives empty text, as zero does.
  EXPECT_EQ(Spaces(-3).view(), "");
  EXPECT_EQ(Concat({"For record ", "k", " in file ", "."}).view(), "For record k in file .");
  EXPECT_EQ(Concat({}).view(), "");
  EXPECT_EQ(Concat({"", "a", ""}).view(), "a");
}

// Every line feed becomes a mark (and, swapped, every mark a line feed) and
// nothing else changes, at every length and alignment around the 16- and
// 32-byte blocks the conversion works in.
TEST(LineFeedsToMarksTest, EveryLineFeedAndNothingElse) {
  for (const bool swap : {false, true}) {
    trawl::testing::ForEachCpuPath([swap](cpu::Path) {
      // Up to 70 bytes gives no block, one or several, with a remainder: 70 is two 32-byte blocks
      // and 6 bytes.
      for (std::size_t size = 0; size <= 70; ++size) {
        for (std::size_t offset = 0; offset < 3; ++offset) {
          std::string bytes(offset + size, 'x');
          for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char choices[] = {'\n', 'a', '\xfe', '\r', '\x0b', '\x8a', '\xfd'};
            bytes[i] = choices[(i * 7 + size) % 7];
          }
          std::string want = bytes;
          // Bytes before offset are outside the converted range and must stay: with size 7 and
          // offset 2 the buffer is nine line feeds, of which only the last seven change.
          for (std::size_t i = offset; i < want.size(); ++i) {
            if (want[i] == '\n') {
              // The else keeps a mark just made from a line feed from being turned straight back.
              want[i] = AM;
            } else if (swap && want[i] == AM) {
              want[i] = '\n';
            }
          }
          if (swap) {
            SwapLineFeedsAndMarks(bytes.data() + offset, size);
          } else {
            LineFeedsToMarks(bytes.data() + offset, size);
          }
          ASSERT_EQ(bytes, want) << "size " << size << " offset " << offset << " swap " << swap;
        }
      }
    });
  }
}

}  // namespace
}  // namespace zovix
