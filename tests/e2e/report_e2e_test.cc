// What the paged report, the list form and the raw form show of tabs and
// UTF-8 text, through the executable with its output on a pipe, and the
// colour of hits and headers on a real terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"
#include "tests/support/terminal_session.h"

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
      {"raw form", {"-r", "ino", tree.Path("src/stat.c")}, dir + "/stat.c:2:\tuint64_t\tino;\n"},
      {"raw form, tab in the key",
       {"-r", "ino", tree.Path("src/tab\tname.txt")},
       dir + "/tab\tname.txt:1:ino\n"},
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

// The screen with every colour code taken out.
std::string WithoutColour(std::string screen) {
  for (size_t at; (at = screen.find("\x1b[")) != std::string::npos;) {
    const size_t m = screen.find('m', at);
    screen.erase(at, m == std::string::npos ? std::string::npos : m + 1 - at);
  }
  return screen;
}

// More strings than are searched one by one go through one pass of a
// string set; over a hashed file's records, which are searched where the
// host lent them, the lines that hit were once read from a copy never made:
// an empty text, or bytes past the end of the buffer.
TEST(ReportText, ManyStringsShowTheHitLinesOfHashedRecords) {
  TempTree tree;
  tree.CreateHashedFile("db", {{"K1", std::string(300, 'x') + "\xFE" + "a needle here"},
                               {"needle-key", std::string(300, 'y') + "\xFE" + "no hit here"}});
  // The same report whether the string is searched alone or among many, for
  // a hit in a record's lines and for one in its key alone.
  const auto run = [&](int strings, const std::vector<std::string>& flags) {
    std::string input;
    for (int i = 1; i < strings; ++i) input += "absent" + std::to_string(i) + "\n";
    RunOptions options;
    options.working_directory = tree.root();
    options.input = input + "needle\n\n";
    std::vector<std::string> words = flags;
    words.push_back("db");
    return RunTrawl(words, options).out;
  };
  const std::string raw = run(1, {"-i", "-r"});
  EXPECT_NE(raw.find("K1:2:a needle here\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("needle-key:0:\n"), std::string::npos) << raw;
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"-i", "-r"}, std::vector<std::string>{"-i"},
        std::vector<std::string>{"-i", "-n"}}) {
    EXPECT_EQ(run(40, flags), run(1, flags)) << flags.back();
  }
}

TEST(ReportColour, HitsAndHeadersSetOffOnATerminalOnly) {
  TempTree tree;
  // A line wider than the page, with hits on both sides of the cut.
  tree.Create("t/notes.txt", "hello " + std::string(70, 'x') + " hello there\tand hello\n");
  const std::string file = tree.Path("t/notes.txt");
  const std::string hit = "\x1b[1;31mhello\x1b[0m";
  const std::string header = "\x1b[35mFor record notes.txt in file " + tree.Path("t") + "\x1b[0m";
  TerminalOptions plain;
  plain.environment = {
      {"SOURCE_DATE_EPOCH", "1700000000"}, {"NO_COLOR", "\x01unset"}, {"ZOVIX_COLOR", "\x01unset"},
      {"TERM", "xterm-256color"},          {"COLUMNS", "\x01unset"},  {"LINES", "\x01unset"}};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    bool colour;
  };
  const Case kCases[] = {
      {"report", {"-n", "hello", file}, {}, true},
      {"raw form", {"-r", "hello", file}, {}, true},
      {"NO_COLOR", {"-n", "hello", file}, {{"NO_COLOR", "1"}}, false},
      {"TERM=dumb", {"-n", "hello", file}, {{"TERM", "dumb"}}, false},
      {"TERM unset", {"-r", "hello", file}, {{"TERM", "\x01unset"}}, false},
      {"ZOVIX_COLOR=never", {"-n", "hello", file}, {{"ZOVIX_COLOR", "never"}}, false},
      {"ZOVIX_COLOR=always beats NO_COLOR",
       {"-r", "hello", file},
       {{"ZOVIX_COLOR", "always"}, {"NO_COLOR", "1"}},
       true},
  };
  for (const Case& c : kCases) {
    TerminalOptions options = plain;
    for (const auto& [name, value] : c.environment) options.environment[name] = value;
    const TerminalRun run = RunOnTerminal("trawl", c.args, options);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.screen.find("\x1b[") != std::string::npos, c.colour) << c.name << "\n"
                                                                       << run.screen;
    if (!c.colour) continue;
    EXPECT_NE(run.screen.find(hit), std::string::npos) << c.name << "\n" << run.screen;
    if (c.args[0] == "-n") {
      EXPECT_NE(run.screen.find(header), std::string::npos) << c.name << "\n" << run.screen;
    }
    // The codes take no column: the same text, cut at the same places.
    TerminalOptions never = options;
    never.environment["ZOVIX_COLOR"] = "never";
    const TerminalRun without = RunOnTerminal("trawl", c.args, never);
    EXPECT_EQ(WithoutColour(run.screen), without.screen) << c.name;
  }
}

TEST(ReportColour, OutputToAFileIsByteIdenticalUnlessAlways) {
  TempTree tree;
  tree.Create("t/notes.txt", "say hello\n");
  const std::string file = tree.Path("t/notes.txt");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-n", "hello", file}, {"-r", "hello", file}}) {
    TerminalOptions options;
    options.environment = {{"SOURCE_DATE_EPOCH", "1700000000"},
                           {"NO_COLOR", "\x01unset"},
                           {"ZOVIX_COLOR", "\x01unset"},
                           {"COLUMNS", "80"}};
    options.out_to_file = true;
    const TerminalRun to_file = RunOnTerminal("trawl", args, options);
    RunOptions piped;
    piped.environment = {{"SOURCE_DATE_EPOCH", "1700000000"},
                         {"NO_COLOR", "\x01unset"},
                         {"ZOVIX_COLOR", "\x01unset"},
                         {"COLUMNS", "80"}};
    const RunOutput pipe = RunExecutable("trawl", args, piped);
    EXPECT_EQ(to_file.out, pipe.out) << args[0];
    EXPECT_EQ(to_file.out.find('\x1b'), std::string::npos) << args[0];
    options.environment["ZOVIX_COLOR"] = "always";
    const TerminalRun always = RunOnTerminal("trawl", args, options);
    EXPECT_NE(always.out.find("say \x1b[1;31mhello\x1b[0m"), std::string::npos) << always.out;
    EXPECT_EQ(WithoutColour(always.out), pipe.out) << args[0];
  }
}

}  // namespace
}  // namespace trawl::testing
