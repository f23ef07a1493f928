// The report width, the heading text and the one moment it is set.
#include <gtest/gtest.h>

#include <string>

#include "tests/trawl/control_fixture.h"

namespace trawl::testing {
namespace {

// One row of inputs with the two results PrepareReport has to leave in the state. The expected
// width is one column less than the terminal's, or than the printer's when the flags hold P, and
// it is not clamped: a terminal width of 0 gives -1.
struct HeadingCase {
  const char* name;
  std::string flags;
  int terminal_width;
  int printer_width;
  std::string title;  // system item 100
  int64_t width;
  std::string heading;
};

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// At 58 characters it overruns the 40 columns that a report at terminal width 80 leaves for the
// title.
const std::string kLongTitle = "Zovix record database, production system of the north site";

// These rows keep 32 columns of the width for the time and page; the name, title and padding share
// the rest. At terminal width 80 that share is 79 - 32 = 47, so "trawl Zovix" takes 11 and 36
// blanks follow. The text may fill all but the last column of its share. At width 38 the share is
// 5, too little for "trawl" and a blank, so blanks alone remain.
const HeadingCase kHeadingCases[] = {
    {"width 80", "", 80, 132, "Zovix", 79, "trawl Zovix" + Blanks(36) + "'T' Page 'PL'"},
    {"width 80 under N", "N", 80, 132, "Zovix", 79, "trawl Zovix" + Blanks(36) + "'T' Page 'PLN'"},
    // A cut title keeps one blank before the time.
    {"long title cut", "", 80, 132, kLongTitle, 79,
     ("trawl " + kLongTitle).substr(0, 46) + " 'T' Page 'PL'"},
    {"title fits with one blank", "", 80, 132, std::string(40, 'z'), 79,
     "trawl " + std::string(40, 'z') + " 'T' Page 'PL'"},
    {"title one column too long", "", 80, 132, std::string(41, 'z'), 79,
     "trawl " + std::string(40, 'z') + " 'T' Page 'PL'"},
    {"empty title", "", 80, 132, "", 79, "trawl " + Blanks(41) + "'T' Page 'PL'"},
    {"width 33", "", 33, 132, "Zovix", 32, "'T' Page 'PL'"},
    {"width 33 under N", "N", 33, 132, "Zovix", 32, "'T' Page 'PLN'"},
    // A narrow window drops the title before the time and page are cut.
    {"width 34: no title", "", 34, 132, "Zovix", 33, " 'T' Page 'PL'"},
    {"width 38: the title cut shorter than the name goes", "", 38, 132, "- Zovix", 37,
     Blanks(5) + "'T' Page 'PL'"},
    {"width 39: the name and a blank", "", 39, 132, "- Zovix", 38, "trawl 'T' Page 'PL'"},
    {"width 40", "", 40, 132, "- Zovix", 39, "trawl  'T' Page 'PL'"},
    {"width 0", "", 0, 132, "Zovix", -1, "'T' Page 'PL'"},
    {"printer width under P", "P", 80, 132, "Zovix", 131,
     "trawl Zovix" + Blanks(88) + "'T' Page 'PL'"},
    {"printer width ignored without P", "", 40, 132, "Zovix", 39, "trawl  'T' Page 'PL'"},
    // A quote of the title is written as two, so it shows as itself and
    // starts no heading code; the columns stay those of the title.
    {"quote in the title", "", 80, 132, "Bob's 'N' db", 79,
     "trawl Bob''s ''N'' db" + Blanks(29) + "'T' Page 'PL'"},
};

TEST(PrepareReport, WidthAndHeading) {
  for (const HeadingCase& c : kHeadingCases) {
    ControlRun run;
    for (char letter : c.flags) run.command.SetFlag(letter, true);
    run.command.ReadFlags();
    run.host.terminal_width = c.terminal_width;
    run.host.printer_width = c.printer_width;
    run.host.title = c.title;
    // Starts out true so that the check below proves PrepareReport clears it; a state that began
    // false would pass without that.
    run.command.state().heading_shown = true;
    EXPECT_FALSE(run.Call(&Command::PrepareReport)) << c.name;
    EXPECT_EQ(run.command.state().width, c.width) << c.name;
    EXPECT_EQ(run.command.state().heading_text.str(), c.heading) << c.name;
    EXPECT_FALSE(run.command.state().heading_shown) << c.name;
    EXPECT_FALSE(run.host.printer_on()) << c.name;
    EXPECT_TRUE(run.host.headings().empty()) << c.name;
    // Preparing only builds the text: nothing is printed and no heading reaches the host yet, even
    // under P.
    EXPECT_EQ(run.host.out() + run.host.printer() + run.host.terminal(), "") << c.name;
  }
}

TEST(EmitHeadingOnce, SetsTheHeadingOnceAndNeverUnderL) {
  for (const bool list : {false, true}) {
    ControlRun run;
    run.command.SetFlag('L', list);
    run.command.ReadFlags();
    run.Call(&Command::PrepareReport);
    const std::string heading = run.command.state().heading_text.str();
    // Three calls, so a repeated heading would show up as extra entries in the host's list. Going
    // through CallCounted also lets the last check see that each activation was given back. Under
    // L the flag heading_shown still becomes true although no heading is set.
    for (int call = 0; call < 3; ++call) run.command.CallCounted(&Command::EmitHeadingOnce);
    EXPECT_TRUE(run.command.state().heading_shown) << list;
    EXPECT_EQ(run.host.headings(),
              list ? std::vector<std::string>{} : std::vector<std::string>{heading})
        << list;
    EXPECT_EQ(run.command.state().pending_activations, 0) << list;
  }
}

}  // namespace
}  // namespace trawl::testing
