// The report's text forms: tabs and conversions byte for byte, pieces that
// fill a number of display columns, and cut points between characters.
#include "trawl/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawl {
namespace {

// The characters are spelled as UTF-8 bytes because byte length and display width differ: this one
// is two bytes but one column. Offsets in the tests below count bytes, while piece sizes count
// columns.
const std::string kE = "\xC3\xA9";              // é, one column
const std::string kWide = "\xE4\xB8\xAD";       // 中, two columns
const std::string kAcute = "\xCC\x81";          // combining acute accent, none
const std::string kEmoji = "\xF0\x9F\x98\x80";  // 😀, two columns
const std::string kThumb = "\xF0\x9F\x91\x8D";  // 👍, two columns
const std::string kTone = "\xF0\x9F\x8F\xBD";   // a skin-tone modifier, two columns
const std::string kZwj = "\xE2\x80\x8D";        // zero-width joiner
const std::string kFlagF = "\xF0\x9F\x87\xAB";  // regional indicator F, one column
const std::string kFlagR = "\xF0\x9F\x87\xB7";  // regional indicator R

TEST(ShownTextTest, TabsBecomeSpacesInTheShownFormAndStayInTheRawForm) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
    std::string raw;
  };
  const Case kCases[] = {
      {"indented code", "\tuint64_t\tino;", " uint64_t ino;", "\tuint64_t\tino;"},
      {"tabs only", "\t\t", "  ", "\t\t"},
      {"other controls keep their substitutes", "a\t\x01\xFE\x7F", "a .^.", "a\t.\xFE."},
      {"UTF-8 beside a tab", kE + "\t" + kE, kE + " " + kE, kE + "\t" + kE},
      {"a tab inside a cut sequence", "\xC3\t\xA9", ". .", ".\t."},
      {"empty", "", "", ""},
  };
  for (const Case& c : kCases) {
    // Starting from "x" shows that the text is appended and what the array already held is kept.
    zovix::DynArray shown("x");
    AppendShown(shown, c.text);
    EXPECT_EQ(shown.str(), "x" + c.shown) << c.name;
    zovix::DynArray raw("x");
    AppendRaw(raw, c.text);
    // "MCP." turns the mark into a dot too; only the tab stays.
    std::string raw_want = c.raw;
    // The table writes the mark as itself, and this loop turns it into the dot that is expected:
    // "a\t.\xFE." becomes "a\t...". The byte FE never occurs in valid UTF-8, so the accented rows
    // are not altered.
    for (char& b : raw_want) {
      if (b == '\xFE') b = '.';
    }
    EXPECT_EQ(raw.str(), "x" + raw_want) << c.name;
  }
}

TEST(ShownTextTest, PiecesFillDisplayColumnsAndEndBetweenCharacters) {
  struct Case {
    const char* name;
    std::string text;
    int64_t columns;
    std::vector<std::string> pieces;
  };
  const std::string e4 = kE + kE + kE + kE;
  // A cluster's width is the sum of its characters' widths, and a cluster is never split. With 4
  // columns, "ab" and the thumb alone would fit, but the thumb with its skin tone needs 2 + 2,
  // making 6, so the piece ends after "ab". A cluster wider than a whole piece still comes out,
  // alone. Marks of no width join the piece even when its columns are already full.
  const Case kCases[] = {
      {"ASCII by bytes", "abcdefg", 3, {"abc", "def", "g"}},
      {"two-byte characters by columns", e4 + "x", 3, {kE + kE + kE, kE + "x"}},
      {"wide characters take two columns", kWide + kWide + kWide, 4, {kWide + kWide, kWide}},
      {"a wide character that does not fit moves on", "a" + kWide, 2, {"a", kWide}},
      {"wider than the piece: alone, not lost", kWide + "b", 1, {kWide, "b"}},
      {"a combining mark stays with its letter", "ab" + kAcute + "cd", 2, {"ab" + kAcute, "cd"}},
      {"a combining mark first", kAcute + "ab", 1, {kAcute + "a", "b"}},
      {"emoji", kEmoji + "a" + kEmoji, 3, {kEmoji + "a", kEmoji}},
      {"an emoji keeps its skin tone", "ab" + kThumb + kTone + "c", 4, {"ab", kThumb + kTone, "c"}},
      {"a skin tone too wide for the piece stays on",
       kThumb + kTone + "a",
       2,
       {kThumb + kTone, "a"}},
      {"a joined emoji sequence is one cluster",
       "a" + kEmoji + kZwj + kEmoji + "b",
       3,
       {"a", kEmoji + kZwj + kEmoji, "b"}},
      {"a flag's two indicators stay together",
       "a" + kFlagF + kFlagR + kFlagF + kFlagR,
       2,
       {"a", kFlagF + kFlagR, kFlagF + kFlagR}},
      {"a combining mark after ASCII on the piece's edge",
       "abe" + kAcute + "f",
       3,
       {"abe" + kAcute, "f"}},
      {"a stray byte counts as one column",
       "a\xFF"
       "b",
       2,
       {"a\xFF", "b"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> got;
    // Each piece starts where the last one ended, so the pieces joined together give the text back
    // with nothing lost or repeated.
    for (size_t from = 0; from < c.text.size();) {
      const size_t end = PieceEnd(c.text, from, c.columns);
      // PieceEnd must move forward even when the first character is too wide for the piece. The
      // fatal form of the check matters: an end equal to the start would otherwise keep this loop
      // running forever.
      ASSERT_GT(end, from) << c.name;
      got.push_back(c.text.substr(from, end - from));
      from = end;
    }
    EXPECT_EQ(got, c.pieces) << c.name;
  }
}

TEST(ShownTextTest, CutPointsMoveBackToTheStartOfACharacter) {
  struct Case {
    const char* name;
    std::string text;
    size_t at;
    size_t boundary;
  };
  // The offset moves back only out of a complete character: byte 3 of the four-byte emoji goes to
  // 0. Bytes that form no whole character can be cut anywhere, so offset 1 in the cut sequence and
  // 2 among the stray continuation bytes stay put. An offset past the end becomes the text's size,
  // 9 giving 3 for "abc".
  const Case kCases[] = {
      {"ASCII", "abcdef", 3, 3},
      {"between characters", kE + kE, 2, 2},
      {"inside a two-byte character", kE + kE, 3, 2},
      {"inside a three-byte character", "a" + kWide, 2, 1},
      {"last byte of a four-byte character", kEmoji, 3, 0},
      {"past the end", "abc", 9, 3},
      {"after a cut sequence",
       "\xE4\xB8"
       "a",
       1, 1},
      {"inside continuation bytes without a lead", "\x80\x80\x80\x80", 2, 2},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CharacterBoundary(c.text, c.at), c.boundary) << c.name;
  }
}

}  // namespace
}  // namespace trawl
