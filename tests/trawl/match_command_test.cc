// The match finder and report inside a whole run, through the real host:
// what a user sees after the page heading in each output form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace trawl {
namespace {

using testing::RunOptions;
using testing::RunTrawl;

// What follows the page heading: from the first empty line on. A run
// without a heading is returned whole.
std::string AfterHeading(const std::string& out) {
  const size_t blank = out.find("\n\n");
  if (out.rfind("trawl ", 0) != 0 || blank == std::string::npos) return out;
  return out.substr(blank + 1);
}

// List mode searches a plain file as loaded when no string holds a line
// feed, and as lines when one does: a string with a line feed never spans
// two lines, in any mode.
TEST(MatchCommandTest, ListModeFindsWhatTheLinesHold) {
  testing::TempTree tree;
  tree.Create("two.txt", "alpha\nbeta\n");
  tree.Create("mark.txt", "gam\xFEma\n");
  RunOptions options;
  options.working_directory = tree.root();
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string out;
  };
  const std::vector<Case> kCases = {
      {"plain string", {"-l", "beta", "two.txt"}, "./two.txt\n"},
      {"folded", {"-l", "-c", "BETA", "two.txt"}, "./two.txt\n"},
      {"line feed inside the string", {"-l", "alpha\nbeta", "two.txt"}, ""},
      {"line feed in paged mode too", {"alpha\nbeta", "two.txt"}, ""},
      {"a mark in a file splits its line", {"-l", "gamma", "mark.txt"}, ""},
      {"one half of a marked line", {"-l", "ma", "mark.txt"}, "./mark.txt\n"},
  };
  for (const Case& c : kCases) {
    const auto r = RunTrawl(c.words, options);
    EXPECT_EQ(AfterHeading(r.out), c.out) << c.name;
  }
}

TEST(MatchCommandTest, OutputFormsOfOneRun) {
  testing::TempTree tree;
  const std::string long_line(2000, 'w');
  tree.Create("notes.txt", "say hello\nnothing\nHello again\n" + long_line + "hello\n");
  tree.Create("$notes.txt", "hello\n");
  RunOptions options;
  options.working_directory = tree.root();
  options.environment = {{"COLUMNS", "80"}, {"ZOVIX_TITLE", "Zovix"}, {"SOURCE_DATE_EPOCH", "0"}};

  std::string long_report = "0004 (!! Line truncated !!)" + long_line.substr(0, 52) + "\n";
  for (size_t from = 52; from < 1024; from += 74) {
    long_report += "     " + long_line.substr(from, std::min<size_t>(74, 1024 - from)) + "\n";
  }
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string out;
  };
  const Case kCases[] = {
      {"paged",
       {"hello", "notes.txt"},
       "\nFor record notes.txt in file .\n0001 say hello\n" + long_report},
      {"paged, case folded",
       {"-c", "HELLO", "notes.txt"},
       "\nFor record notes.txt in file .\n0001 say hello\n0003 Hello again\n" + long_report},
      {"raw",
       {"-r", "hello", "notes.txt"},
       "notes.txt:1:say hello\nnotes.txt:4:" + long_line + "hello\n"},
      {"raw leaves $ keys out", {"-r", "hello", "$notes.txt"}, ""},
      {"list", {"-l", "hello", "notes.txt", "$notes.txt"}, "./notes.txt\n./$notes.txt\n"},
      {"nothing hits", {"absent", "notes.txt"}, ""},
  };
  for (const Case& c : kCases) {
    const testing::RunOutput got = RunTrawl(c.words, options);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
    EXPECT_EQ(AfterHeading(got.out), c.out) << c.name;
  }
}

}  // namespace
}  // namespace trawl
