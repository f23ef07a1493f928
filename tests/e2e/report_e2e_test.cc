// What the paged report, the list form and the raw form show of tabs and
// UTF-8 text, through the executable with its output on a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

RunOptions Columns(int columns) {
  RunOptions options;
  options.environment = {{"COLUMNS", std::to_string(columns)},
                         {"LINES", "\x01unset"},
                         {"SOURCE_DATE_EPOCH", "1700000000"}};
  return options;
}

// The output from the first "For record" line on: the heading left off.
std::string FromHeader(const std::string& out) {
  const size_t at = out.find("For record ");
  return at == std::string::npos ? out : out.substr(at);
}

TEST(ReportText, TabsShowAsOneSpaceAndTheRawFormKeepsThem) {
  TempTree tree;
  tree.Create("src/stat.c", "struct s {\n\tuint64_t\tino;\n};\n");
  tree.Create("src/tab\tname.txt", "ino\n");
  const std::string dir = tree.Path("src");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  const Case kCases[] = {
      {"raw form", {"-r", "ino", tree.Path("src/stat.c")}, "stat.c:2:\tuint64_t\tino;\n"},
      {"raw form, tab in the key",
       {"-r", "ino", tree.Path("src/tab\tname.txt")},
       "tab\tname.txt:1:ino\n"},
      {"list form", {"-sl", "ino", dir}, dir + "/stat.c\n" + dir + "/tab name.txt\n"},
  };
  for (const Case& c : kCases) {
    const RunOutput r = RunExecutable("trawl", c.args, Columns(80));
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
  const RunOutput paged =
      RunExecutable("trawl", {"-n", "ino", tree.Path("src/stat.c")}, Columns(80));
  EXPECT_EQ(FromHeader(paged.out), "For record stat.c in file " + dir + "\n0002  uint64_t ino;\n");
  const RunOutput header =
      RunExecutable("trawl", {"-n", "ino", tree.Path("src/tab\tname.txt")}, Columns(80));
  EXPECT_EQ(FromHeader(header.out), "For record tab name.txt in file " + dir + "\n0001 ino\n");
}

TEST(ReportText, Utf8LinesWrapBetweenCharactersByDisplayColumns) {
  const std::string e = "\xC3\xA9";         // é: one column
  const std::string wide = "\xE4\xB8\xAD";  // 中: two columns
  const std::string acute = "e\xCC\x81";    // e and a combining accent: one column
  std::string e60, wide30, acute40;
  for (int i = 0; i < 60; ++i) e60 += e;
  for (int i = 0; i < 30; ++i) wide30 += wide;
  for (int i = 0; i < 40; ++i) acute40 += acute;
  TempTree tree;
  tree.Create("t/text.txt", e60 + "\n" + wide30 + "\n" + acute40 + "\n");
  // COLUMNS=40: width 39, 34 columns of text a piece.
  struct Case {
    const char* name;
    std::string string;
    std::vector<std::string> pieces;
  };
  const Case kCases[] = {
      {"one-column characters", e + e, {"0001 " + e60.substr(0, 68), "     " + e60.substr(68)}},
      {"two-column characters",
       wide,
       {"0002 " + wide30.substr(0, 17 * 3), "     " + wide30.substr(51)}},
      {"combining marks take no column",
       acute,
       {"0003 " + acute40.substr(0, 34 * 3), "     " + acute40.substr(34 * 3)}},
  };
  for (const Case& c : kCases) {
    const RunOutput run =
        RunExecutable("trawl", {"-n", c.string, tree.Path("t/text.txt")}, Columns(40));
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    std::string want = "For record text.txt in file " + tree.Path("t") + "\n";
    for (const std::string& piece : c.pieces) want += piece + "\n";
    EXPECT_EQ(FromHeader(run.out), want) << c.name;
  }
}

}  // namespace
}  // namespace trawl::testing
