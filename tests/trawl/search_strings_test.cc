// The search strings: the first word, or the "String:" prompt under flag I.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/trawl/control_fixture.h"

namespace trawl::testing {
namespace {

using Words = std::vector<std::string>;

struct StringCase {
  const char* name;
  std::string flags;  // option letters set before gathering
  Words words;        // the remaining words
  Words typed;        // lines at the keyboard; "" after them
  bool stops;         // no string: ends quietly under I, else with one error line
  Words strings;      // the strings gathered
  Words left;         // the words after gathering
  int prompts;        // "String:" prompts printed
};

const StringCase kStringCases[] = {
    {"first word", "", {"hello", "notes.txt"}, {}, false, {"hello"}, {"notes.txt"}, 0},
    {"first word whatever it looks like",
     "",
     {"DICT", "ORDERS"},
     {},
     false,
     {"DICT"},
     {"ORDERS"},
     0},
    {"zero is a string", "", {"0", "notes.txt"}, {}, false, {"0"}, {"notes.txt"}, 0},
    {"upper case under C", "C", {"Hello", "x"}, {}, false, {"HELLO"}, {"x"}, 0},
    {"no word", "", {}, {}, true, {}, {}, 0},
    {"empty first word", "", {"", "notes.txt"}, {}, true, {}, {"notes.txt"}, 0},
    {"typed lines until an empty one",
     "I",
     {"notes.txt", "src"},
     {"abc", "def", "", "ghi"},
     false,
     {"abc", "def"},
     {"notes.txt", "src"},
     3},
    {"typed empty first line", "I", {"notes.txt"}, {""}, true, {}, {"notes.txt"}, 1},
    {"end of input", "I", {"notes.txt"}, {}, true, {}, {"notes.txt"}, 1},
    {"typed zero", "I", {"x"}, {"0", ""}, false, {"0"}, {"x"}, 2},
    {"typed upper case under C",
     "CI",
     {"x"},
     {"abc", "MiXed 1", ""},
     false,
     {"ABC", "MIXED 1"},
     {"x"},
     3},
    {"typed line kept as given",
     "I",
     {"x"},
     {"  two  blanks ", ""},
     false,
     {"  two  blanks "},
     {"x"},
     2},
    {"T leaves strings alone", "T", {"  a  b ", "x"}, {}, false, {"  a  b "}, {"x"}, 0},
    // A typed line that holds attribute marks stands for several strings;
    // its empty pieces are dropped, and a line of marks alone gives none and
    // is asked again.
    {"typed marks split a line",
     "I",
     {"x"},
     {"a\xFE"
      "b",
      ""},
     false,
     {"a", "b"},
     {"x"},
     2},
    {"typed marks drop empty pieces",
     "I",
     {"x"},
     {"\xFE"
      "a\xFE\xFE"
      "b\xFE",
      ""},
     false,
     {"a", "b"},
     {"x"},
     2},
    {"typed marks alone ask again", "I", {"x"}, {"\xFE", "z", ""}, false, {"z"}, {"x"}, 3},
    {"typed marks alone then empty", "I", {"x"}, {"\xFE\xFE", ""}, true, {}, {"x"}, 2},
    {"typed marks under C",
     "CI",
     {"x"},
     {"a\xFE"
      "b",
      ""},
     false,
     {"A", "B"},
     {"x"},
     2},
};

TEST(GatherSearchStrings, WordOrPrompt) {
  for (const StringCase& c : kStringCases) {
    ControlRun run;
    for (char letter : c.flags) run.command.SetFlag(letter, true);
    run.command.ReadFlags();
    run.SetWords(c.words);
    run.host.input.assign(c.typed.begin(), c.typed.end());
    const auto end = run.Call(&Command::GatherSearchStrings);
    if (c.stops) {
      ASSERT_TRUE(end) << c.name;
      if (c.flags.find('I') != std::string::npos) {
        EXPECT_EQ(end->kind, FakeEnd::Kind::kStopRun) << c.name;
        EXPECT_EQ(run.host.err(), "") << c.name;
      } else {
        EXPECT_EQ(end->kind, FakeEnd::Kind::kExitRun) << c.name;
        EXPECT_EQ(end->status, 2) << c.name;
        EXPECT_EQ(run.host.err(), "Error: No search string given (trawl --help shows the usage)\n")
            << c.name;
      }
    } else {
      EXPECT_FALSE(end) << c.name;
      EXPECT_EQ(Attributes(run.command.state().strings), c.strings) << c.name;
      EXPECT_EQ(run.command.state().string_count, static_cast<int64_t>(c.strings.size())) << c.name;
    }
    EXPECT_EQ(run.Words(), c.left) << c.name;
    std::string prompts;
    for (int i = 0; i < c.prompts; ++i) prompts += "String:";
    EXPECT_EQ(run.host.prompts, prompts) << c.name;
    EXPECT_EQ(run.host.out(), "") << c.name;
    EXPECT_EQ(run.host.input_reads, c.prompts) << c.name;
    EXPECT_EQ(run.host.terminal(), "") << c.name;
  }
}

// Through Initialise: the report is set up before the strings are asked
// for, so under flag P the prompts are prompts, never printed, and the width
// is the printer's.
TEST(Initialise, PromptsStayOnTheTerminalUnderP) {
  ControlRun run({"-pi", "notes.txt"});
  run.host.terminal_width = 80;
  run.host.printer_width = 132;
  run.host.input = {"abc", "def", ""};
  EXPECT_FALSE(run.Call(&Command::Initialise));
  EXPECT_EQ(run.host.prompts, "String:String:String:");
  EXPECT_EQ(run.host.out(), "");
  EXPECT_EQ(run.host.printer(), "");
  EXPECT_FALSE(run.host.printer_on());
  EXPECT_EQ(run.command.state().width, 131);
  EXPECT_EQ(Attributes(run.command.state().strings), (Words{"abc", "def"}));
  EXPECT_EQ(run.Words(), Words{"notes.txt"});
}

TEST(Initialise, TakesTheWordsAfterTheCommandName) {
  ControlRun run({"-c", "hello", "a", "b", "(k)"});
  run.host.words[0] = "hello";  // the command's own name is never a word
  EXPECT_FALSE(run.Call(&Command::Initialise));
  EXPECT_EQ(run.FlagsSet(), "CK");
  EXPECT_EQ(Attributes(run.command.state().strings), Words{"HELLO"});
  EXPECT_EQ(run.Words(), (Words{"a", "b"}));
  EXPECT_EQ(run.host.out(), "");
}

}  // namespace
}  // namespace trawl::testing
