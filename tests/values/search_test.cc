/*
 * Checks the 1-based substring search and the in-place replacement of every occurrence. IndexOf is
 * held to a table of edge cases, to std::string::find on random text, and to long runs of one
 * byte. SwapText is held to a table and then to arguments cut from the very array it changes. M
 * turns the readable text of the tables into text with real marks, and Shown turns a result back
 * for comparison.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/values/marks.h"
#include "values/value_ops.h"

namespace zovix {
namespace {

using testing::M;
using testing::Shown;

TEST(IndexOfTest, GivesFirstPositionOrZero) {
  struct Case {
    const char* name;
    const char* x;
    const char* t;
    // Positions count from 1, which leaves 0 to mean not found; an empty t gives 0 as well.
    int64_t at;
  } const kCases[] = {
      {"not there", "abcabc", "x", 0},      {"first of two", "abcabc", "c", 3},
      {"at the start", "abcabc", "ab", 1},  {"at the end", "abcabd", "bd", 5},
      {"whole text", "abc", "abc", 1},      {"longer than the text", "ab", "abc", 0},
      {"empty text", "", "a", 0},           {"empty string", "abc", "", 0},
      {"across a mark", "ab^cd", "b^c", 2}, {"mark alone", "ab^cd", "^", 3},
      {"case matters", "ABC", "b", 0},      {"overlapping start", "aaab", "aab", 2},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IndexOf(M(c.x), M(c.t)), c.at) << c.name;
  }
}

TEST(IndexOfTest, AgreesWithFindOnLongTexts) {
  std::mt19937 random(7);
  std::string text(1 << 16, 'a');
  // Three byte values make partial matches frequent and leave 'c' as a byte the text never holds.
  for (char& c : text) c = static_cast<char>("ab\xFE"[random() % 3]);
  for (int round = 0; round < 200; ++round) {
    const size_t length = 1 + random() % 12;
    const size_t from = random() % (text.size() - length);
    std::string t = text.substr(from, length);
    if (round % 2) t.back() = 'c';  // absent
    // The piece cut at `from` may also occur earlier, so the expected place has to come from find.
    const size_t want = text.find(t);
    EXPECT_EQ(IndexOf(text, t), want == std::string::npos ? 0 : static_cast<int64_t>(want) + 1)
        << Shown(t);
  }
}

TEST(IndexOfTest, RepetitiveTextsStayCorrect) {
  // Nearly every position passes the quick first/last-byte test here.
  const std::string text = std::string(100000, 'a') + "b";
  struct Case {
    const char* name;
    std::string t;
    // In the first case the text has 100001 bytes and t has 50, so t starts at offset 99951, which
    // is position 99952.
    int64_t at;
  } const kCases[] = {
      {"found at the end", std::string(49, 'a') + "b", 100000 - 49 + 1},
      {"absent, middle differs", "a" + std::string(30, 'c') + "a", 0},
      {"absent, long run", std::string(200, 'a') + "c" + "a", 0},
      {"whole text", text, 1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IndexOf(text, c.t), c.at) << c.name;
  }
}

// Matches are taken from the left without overlap, and inserted text is not searched again: "aaa"
// with "aa" to "b" gives "ba", and "ab" with "a" to "aa" gives "aab".
TEST(SwapTextTest, ReplacesEveryOccurrence) {
  struct Case {
    const char* name;
    const char* x;
    const char* from;
    const char* to;
    const char* want;
  } const kCases[] = {
      {"marks to sub-value marks", "a^b", "^", "\\", "a\\b"},
      {"byte to byte", "a.b.c", ".", "/", "a/b/c"},
      {"longer", "a-b-c", "-", "--", "a--b--c"},
      {"shorter", "a--b--c", "--", "-", "a-b-c"},
      {"to nothing", "abcabc", "b", "", "acac"},
      {"no overlaps, left first", "aaaa", "aa", "b", "bb"},
      {"odd overlap", "aaa", "aa", "b", "ba"},
      {"not there", "abc", "x", "y", "abc"},
      {"empty from", "abc", "", "y", "abc"},
      {"empty text", "", "a", "b", ""},
      {"replacement holds from", "ab", "a", "aa", "aab"},
      {"whole text", "abc", "abc", "", ""},
  };
  for (const Case& c : kCases) {
    DynArray x(M(c.x));
    SwapText(x, M(c.from), M(c.to));
    EXPECT_EQ(Shown(x.view()), c.want) << c.name;
  }
}

TEST(SwapTextTest, TakesViewsIntoItself) {
  DynArray x("ab-ab");
  // Replaces "ab" by "-", both cut from x, so changing x must not disturb what is still to be read
  // from them.
  SwapText(x, Substr(x, 1, 2), Substr(x, 3, 1));
  EXPECT_EQ(x.view(), "---");
}

TEST(SwapTextTest, TwoAttributesBecomeTwoSubValuesOfOne) {
  DynArray x(M("first^second"));
  SwapText(x, M("^"), M("\\"));
  EXPECT_EQ(CountFields(x, AM), 1);
  // Attribute 1, value 1, sub-value 2: the former second attribute.
  EXPECT_EQ(Extract(x, 1, 1, 2), "second");
}

}  // namespace
}  // namespace zovix
