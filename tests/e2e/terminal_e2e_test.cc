// trawl run by a user at a real terminal (a pseudo-terminal): what reaches
// the screen, and what the terminal is left in.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/temp_tree.h"
#include "tests/support/terminal_session.h"

namespace trawl::testing {
namespace {

TerminalOptions Quiet() {
  TerminalOptions options;
  options.environment = {{"SOURCE_DATE_EPOCH", "1700000000"},
                         {"COLUMNS", "\x01unset"},
                         {"LINES", "\x01unset"}};
  return options;
}

// No byte that a terminal obeys as a C1 control reaches the screen.
bool HoldsC1(const std::string& screen) {
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const auto b = static_cast<unsigned char>(screen[i]);
    if (b >= 0x80 && b <= 0x9F && (i == 0 || static_cast<unsigned char>(screen[i - 1]) < 0xC2)) {
      return true;
    }
    if (b == 0xC2 && i + 1 < screen.size() &&
        static_cast<unsigned char>(screen[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

TEST(TerminalScreen, C1ControlsInNamesShownEscaped) {
  TempTree tree;
  tree.Create("d/a\x9b" "b.txt", "hello\n");
  tree.Create("d/c\xc2\x9b" "d.txt", "hello\n");
  tree.Symlink("d/e\x9b" "f", "missing");
  const std::string dir = tree.Path("d");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  const Case kCases[] = {
      {"report",
       {"-s", "hello", dir},
       {"For record aM-^[b.txt in file " + dir, "For record cM-BM-^[d.txt in file " + dir,
        "Error: Unable to access file '" + dir + "/eM-^[f'"}},
      {"list", {"-sl", "hello", dir}, {dir + "/aM-^[b.txt\n", dir + "/cM-BM-^[d.txt\n"}},
      {"raw", {"-sr", "hello", dir}, {"Error: Unable to access file '" + dir + "/eM-^[f'"}},
  };
  for (const Case& c : kCases) {
    const TerminalRun run = RunOnTerminal("trawl", c.args, Quiet());
    EXPECT_TRUE(run.ended) << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
    for (const std::string& text : c.shown) {
      EXPECT_NE(run.screen.find(text), std::string::npos) << c.name << ": " << text << "\n"
                                                          << run.screen;
    }
    EXPECT_FALSE(HoldsC1(run.screen)) << c.name << "\n" << run.screen;
  }
}

TEST(TerminalScreen, OutputToAFileKeepsTheExactBytes) {
  TempTree tree;
  tree.Create("d/a\x9b" "b.txt", "hello\n");
  TerminalOptions options = Quiet();
  options.out_to_file = true;
  const TerminalRun run = RunOnTerminal("trawl", {"-sl", "hello", tree.Path("d")}, options);
  EXPECT_EQ(run.out, tree.Path("d") + "/a\x9b" "b.txt\n");
}

}  // namespace
}  // namespace trawl::testing
