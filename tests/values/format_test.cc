/*
 * Checks the codes that shape text for output: FormatMask fills to a width or replaces unprintable
 * bytes, and Convert does its own replacement or turns letters to upper case. UpperCaseCopy is
 * checked as the raw-buffer form of the same upper-case rule. The upper-case tests repeat on each
 * CPU path, and the replacement codes must keep the length of the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/each_cpu_path.h"
#include "tests/values/marks.h"
#include "values/value_ops.h"

namespace zovix {
namespace {

using testing::M;
using testing::Shown;

// A mask names the side the text keeps, the fill and the width: R%6 puts five zeros before 2,
// while L%3 puts two after 7. % fills with zeros, # with spaces and * with stars. The width is a
// minimum, so longer text is never cut, and a malformed mask gives the text back unchanged.
TEST(FormatMaskTest, Justifies) {
  struct Case {
    const char* name;
    const char* x;
    const char* mask;
    const char* want;
  } const kCases[] = {
      {"line tag", "2", "R%6", "000002"},
      {"key tag", "0", "R%6", "000000"},
      {"prefix", "1", "R%4", "0001"},
      {"exact width", "123456", "R%6", "123456"},
      {"more digits than the width", "1234567", "R%6", "1234567"},
      {"five digits in four", "10000", "R%4", "10000"},
      {"empty", "", "R%4", "0000"},
      {"space fill", "7", "R#3", "  7"},
      {"left", "7", "L%3", "700"},
      {"star fill", "ab", "L*4", "ab**"},
      {"unknown mask", "7", "X%3", "7"},
      {"width missing", "7", "R%", "7"},
      {"width not digits", "7", "R%x", "7"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatMask(c.x, c.mask).view(), c.want) << c.name;
  }
}

// A byte string as hex-free C text is hard to read in a table, so rows hold
// shown marks and escapes; the expected text of each code is one column.
TEST(PrintableTest, ReplacesUnprintableBytesOneForOne) {
  struct Case {
    const char* name;
    std::string x;
    std::string mcp;   // FormatMask "MCP."
    std::string mcpu;  // Convert "MCPU"
  } const kCases[] = {
      {"printable ASCII kept", " az~AZ09!", " az~AZ09!", " az~AZ09!"},
      {"marks", M("a^b]c\\d"), "a.b.c.d", "a^b]c\\d"},
      {"control bytes", std::string("a\x01\tb\n\r\x1b[2J", 10), "a..b...[2J", "a..b...[2J"},
      {"nul", std::string("a\0b", 3), "a.b", "a.b"},
      {"delete", "a\x7f", "a.", "a."},
      {"two-byte UTF-8 kept", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three-byte UTF-8 kept",
       "\xE2\x82\xAC"
       "5",
       "\xE2\x82\xAC"
       "5",
       "\xE2\x82\xAC"
       "5"},
      {"four-byte UTF-8 kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"no-break space kept", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
      {"C1 control",
       "a\xC2\x9B"
       "2J",
       "a..2J", "a..2J"},
      {"C1 first", "\xC2\x80", "..", ".."},
      {"lone continuation",
       "a\x80"
       "b",
       "a.b", "a.b"},
      {"cut sequence at the end", "a\xE2\x82", "a..", "a.."},
      {"cut sequence before ASCII", "\xE2\x82z", "..z", "..z"},
      {"overlong slash", "\xC0\xAF", "..", ".."},
      {"overlong three-byte", "\xE0\x80\xAF", "...", "..."},
      {"surrogate", "\xED\xA0\x80", "...", "..."},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "....", "...."},
      {"lead bytes F5 and up", "\xF5\xFB\xFF", "...", "..."},
      {"mark inside a sequence", M("\xC3^"), "..", ".^"},
      {"long printable run then control", std::string(40, 'x') + "\x07" + std::string(3, 'y'),
       std::string(40, 'x') + "." + std::string(3, 'y'),
       std::string(40, 'x') + "." + std::string(3, 'y')},
      {"empty", "", "", ""},
  };
  for (const Case& c : kCases) {
    const DynArray mcp = FormatMask(c.x, "MCP.");
    const DynArray mcpu = Convert(c.x, "MCPU");
    // Shown leaves visible signs as they are, so an expected column may hold signs or real marks.
    // The two codes part at marks: MCP. gives a dot where the MCPU result reads as ^, ] or \.
    EXPECT_EQ(Shown(mcp.view()), Shown(c.mcp)) << c.name;
    EXPECT_EQ(Shown(mcpu.view()), Shown(c.mcpu)) << c.name;
    // Replacement goes byte by byte, not character by character: the two-byte control \xC2\x80
    // becomes two dots, so offsets into the text still hold.
    EXPECT_EQ(mcp.size(), c.x.size()) << c.name;
    EXPECT_EQ(mcpu.size(), c.x.size()) << c.name;
  }
}

TEST(PrintableTest, NoOutputByteCanDriveATerminal) {
  std::string all;
  // In rising order no lead byte is followed by a continuation byte: \xC3 is followed by \xC4. No
  // valid UTF-8 sequence forms, so each byte from 0x80 up has to be replaced rather than kept as
  // part of a character.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const DynArray& out : {FormatMask(all, "MCP."), Convert(all, "MCPU")}) {
    ASSERT_EQ(out.size(), all.size());
    for (char c : out.view()) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 && b < 0x7F) << int{b};  // no byte alone forms a sequence
    }
  }
}

// The signs ` { @ [ sit directly beside the letter ranges and catch a bound that is off by one.
// \xE1 and \xF1 are a and q with the top bit set, which catches a test that ignores that bit.
TEST(ConvertTest, UpperCaseChangesAsciiLettersOnly) {
  struct Case {
    const char* name;
    std::string x;
    std::string want;
  } const kCases[] = {
      {"letters", "abc xyz", "ABC XYZ"},
      {"already upper", "ABC", "ABC"},
      {"digits and signs", "a1-b_{}`@[", "A1-B_{}`@["},
      {"marks stay", M("a^b]c\\d"), M("A^B]C\\D")},
      {"UTF-8 stays", "\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},
      {"bytes above 0x7F stay", "\xE1\xF1\xFF", "\xE1\xF1\xFF"},
      {"long text", std::string(100, 'q') + "z", std::string(100, 'Q') + "Z"},
      {"empty", "", ""},
  };
  trawl::testing::ForEachCpuPath([&](cpu::Path) {
    for (const Case& c : kCases) {
      EXPECT_EQ(Shown(Convert(c.x, "MCU").view()), Shown(c.want)) << c.name;
    }
  });
}

TEST(ConvertTest, UpperCaseMovesNoByteOfAnyValue) {
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  }
  trawl::testing::ForEachCpuPath([&](cpu::Path) {
    const DynArray up = Convert(all, "MCU");
    // Stops here on a length change, since the loop below indexes the result by positions in the
    // input.
    ASSERT_EQ(up.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      const char c = all[i];
      const char want = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      EXPECT_EQ(up.view()[i], want) << i;
    }
  });
}

TEST(UpperCaseCopyTest, TurnsOnlyAsciiLettersAtEveryLength) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  all += all;  // 512 bytes: the vector loops and the tail all see every byte
  trawl::testing::ForEachCpuPath([&](cpu::Path) {
    for (size_t length :
         {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, all.size()}) {
      // Short lengths take the end of the text: 33 gives the bytes 0xDF to 0xFF, which must come
      // through unchanged. The full 512 bytes bring in the letters.
      const std::string text = all.substr(all.size() - length);
      std::string want = text;
      for (char& c : want) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
      // UpperCaseCopy gets bare pointers and one length, so the caller must size the output
      // beforehand.
      std::string out(length, '\0');
      UpperCaseCopy(text.data(), out.data(), length);
      EXPECT_EQ(out, want) << "length " << length;
    }
  });
}

// An unknown code is no error. MCX shares its first two letters with MCU and still converts
// nothing, so the whole code has to match.
TEST(ConvertTest, UnknownCodeKeepsText) {
  EXPECT_EQ(Convert("abc", "MCX").view(), "abc");
  EXPECT_EQ(Convert("abc", "").view(), "abc");
}

}  // namespace
}  // namespace zovix
