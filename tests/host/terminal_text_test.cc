// The escaping of controls for a terminal, byte by byte.
#include "host/output/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace trawl::testing {
namespace {

TEST(TerminalText, ControlsEscapedEverythingElseKept) {
  struct Case {
    const char* name;
    std::string in;
    std::string shown;
  };
  // A control shows as ^ and a letter, and a byte with the high bit set as M- before its low seven
  // bits: 0x9b less 0x80 is 0x1b, hence M-^[. Only high bytes in 80-9F outside a valid character
  // need this, so a stray 0xe9 stays. Some literals are split because a hex escape would otherwise
  // take in the digits or letters after it.
  const Case kCases[] = {
      {"plain text", "abc def", "abc def"},
      {"tab kept", "a\tb", "a\tb"},
      {"escape and delete", "a\x1b[31m\x7f", "a^[[31m^?"},
      {"nul and line feed", std::string("\0\n", 2), "^@^J"},
      {"lone C1 byte",
       "a\x9b"
       "31m",
       "aM-^[31m"},
      {"every lone C1 end", "\x80\x9f", "M-^@M-^_"},
      {"C1 character in UTF-8",
       "a\xc2\x9b"
       "b",
       "aM-BM-^[b"},
      {"U+0080 in UTF-8", "\xc2\x80", "M-BM-^@"},
      {"no-break space kept", "\xc2\xa0", "\xc2\xa0"},
      {"two-byte letter kept", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"continuation bytes 80-9F inside a character kept", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four-byte character kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"stray Latin-1 letter kept", "caf\xe9", "caf\xe9"},
      {"cut sequence: its C1-range byte escaped", "\xe2\x82x", "\xe2M-^Bx"},
      {"overlong form: its C1-range byte escaped", "\xc0\x9b", "\xc0M-^["},
      {"surrogate: its bytes are not a character", "\xed\xa0\x80", "\xed\xa0M-^@"},
      {"C2 at the very end kept", "a\xc2", "a\xc2"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(zovix::Visible(c.in), c.shown) << c.name;
    // Starts with text already in place, so a version that overwrote its target instead of adding
    // to it would fail here.
    std::string appended = "x";
    zovix::AppendVisible(appended, c.in);
    EXPECT_EQ(appended, "x" + c.shown) << c.name;
  }
}

}  // namespace
}  // namespace trawl::testing
