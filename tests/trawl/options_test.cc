// Option words, the option group, warnings and the usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/usage_text.h"
#include "tests/trawl/control_fixture.h"

namespace trawl::testing {
namespace {

using Words = std::vector<std::string>;

struct OptionCase {
  const char* name;
  Words words;           // the words after the command's name
  std::string flags;     // the letters whose flags end up set, in usage order
  bool help;             // help_requested
  Words left;            // words after ParseOptions
  std::string warnings;  // the lines on standard error
};

const OptionCase kOptionCases[] = {
    {"letters of one word", {"-ck", "hello", "notes.txt"}, "CK", false, {"hello", "notes.txt"}, ""},
    {"lone dash", {"-", "hello"}, "", false, {"hello"}, ""},
    {"-- ends the option words", {"-c", "--", "-k", "x"}, "C", false, {"-k", "x"}, ""},
    {"-- ends them once", {"--", "--", "x"}, "", false, {"--", "x"}, ""},
    {"--help asks for the usage", {"--help", "x"}, "", true, {"x"}, ""},
    {"--version after letters", {"-c", "--version", "x"}, "C", false, {"x"}, ""},
    {"group after --", {"--", "-x", "f", "(c)"}, "C", false, {"-x", "f"}, ""},
    {"digit word consumed",
     {"-5", "hello"},
     "",
     false,
     {"hello"},
     "Warning: -5 is an invalid option\n"},
    {"warning shows upper case, parsing goes on",
     {"-xzc", "hello"},
     "C",
     false,
     {"hello"},
     "Warning: -X is an invalid option\nWarning: -Z is an invalid option\n"},
    {"several option words",
     {"-c", "-K", "-lnprst", "-i", "hello"},
     "CIKLNPSTR",
     false,
     {"hello"},
     ""},
    {"dash word after an ordinary word",
     {"hello", "-c", "notes.txt"},
     "",
     false,
     {"hello", "-c", "notes.txt"},
     ""},
    {"group at the end", {"hello", "notes.txt", "(cs)"}, "CS", false, {"hello", "notes.txt"}, ""},
    {"group mixed case", {"hello", "notes.txt", "(Sc"}, "CS", false, {"hello", "notes.txt"}, ""},
    {"group without closing parenthesis",
     {"hello", "notes.txt", "(CS"},
     "CS",
     false,
     {"hello", "notes.txt"},
     ""},
    {"group letters anywhere, others silent", {"hello", "(bar"}, "R", false, {"hello"}, ""},
    {"group not last is a word",
     {"hello", "(c)", "notes.txt"},
     "",
     false,
     {"hello", "(c)", "notes.txt"},
     ""},
    {"group as the only word", {"(c)"}, "C", false, {}, ""},
    {"group left after option words", {"-k", "(l)"}, "KL", false, {}, ""},
    {"empty group", {"hello", "("}, "", false, {"hello"}, ""},
    {"both forms of one flag", {"-c", "hello", "(C)"}, "C", false, {"hello"}, ""},
    {"help in an option word",
     {"-x?", "hello"},
     "",
     true,
     {"hello"},
     "Warning: -X is an invalid option\n"},
    {"help in the group", {"hello", "(?)"}, "", true, {"hello"}, ""},
    {"T accepted", {"-t", "hello"}, "T", false, {"hello"}, ""},
    {"a letter twice in one word", {"-cc", "hello"}, "C", false, {"hello"}, ""},
    {"a letter again in a later word", {"-k", "-lK", "hello"}, "KL", false, {"hello"}, ""},
    {"nothing at all", {}, "", false, {}, ""},
    {"empty first word ends the option words", {"", "-c"}, "", false, {"", "-c"}, ""},
};

TEST(ParseOptions, WordsAndGroup) {
  for (const OptionCase& c : kOptionCases) {
    ControlRun run;
    run.SetWords(c.words);
    EXPECT_FALSE(run.Call(&Command::ParseOptions)) << c.name;
    EXPECT_EQ(run.FlagsSet(), c.flags) << c.name;
    EXPECT_EQ(run.command.state().help_requested, c.help) << c.name;
    EXPECT_EQ(run.Words(), c.left) << c.name;
    EXPECT_EQ(run.host.err(), c.warnings) << c.name;
    EXPECT_EQ(run.host.terminal(), "") << c.name;
    EXPECT_EQ(run.host.out(), "") << c.name;
  }
}

// A word beginning with "--" is never read as letters: --help would
// switch on L and P and send a list to the printer.
TEST(ParseOptions, UnknownLongWordIsRefusedBeforeAnythingElse) {
  const Words kRefused[] = {
      {"--help", "--json=x", "hello"},
      {"--c", "x"},
      {"--HELP", "x"},
      {"--helpp", "x"},
      {"---", "x"},
      {"-c", "--lpr", "x"},
  };
  for (const Words& words : kRefused) {
    ControlRun run(words);
    const auto end = run.Call(&Command::Initialise);
    const std::string name = words[words.size() - 2];
    ASSERT_TRUE(end) << name;
    EXPECT_EQ(end->kind, FakeEnd::Kind::kExitRun) << name;
    EXPECT_EQ(end->status, 2) << name;
    EXPECT_EQ(run.host.out(), "") << name;
    EXPECT_EQ(run.host.printer(), "") << name;
    EXPECT_EQ(run.host.input_reads, 0) << name;
    const std::string refused = words[0] == "-c" || words[0] == "--help" ? words[1] : words[0];
    EXPECT_EQ(run.host.err(),
              "Error: Unknown option '" + refused + "' (trawl --help lists the options)\n")
        << name;
  }
}

TEST(Initialise, LongWordsForUsageAndVersion) {
  struct Case {
    const char* name;
    Words words;
    std::string out;
  };
  const Case kCases[] = {
      {"--help", {"--help"}, kUsageText},
      {"--help with words", {"--help", "hello", "notes.txt"}, kUsageText},
      {"--version", {"--version"}, "trawl " TRAWL_VERSION "\n"},
      {"--help wins over --version", {"--version", "--help"}, kUsageText},
      {"--help under P stays on the terminal", {"-p", "--help"}, kUsageText},
  };
  for (const Case& c : kCases) {
    ControlRun run(c.words);
    const auto end = run.Call(&Command::Initialise);
    ASSERT_TRUE(end) << c.name;
    EXPECT_EQ(end->kind, FakeEnd::Kind::kExitRun) << c.name;
    EXPECT_EQ(end->status, 0) << c.name;
    EXPECT_EQ(run.host.out(), c.out) << c.name;
    EXPECT_EQ(run.host.err(), "") << c.name;
    EXPECT_EQ(run.host.printer(), "") << c.name;
    EXPECT_EQ(run.host.input_reads, 0) << c.name;
  }
}

TEST(GatherSearchStrings, DashStringAfterDoubleDash) {
  ControlRun run({"--", "-x", "notes.txt"});
  EXPECT_FALSE(run.Call(&Command::Initialise));
  EXPECT_EQ(run.command.state().strings.view(), "-x");
  EXPECT_EQ(run.Words(), Words{"notes.txt"});
  EXPECT_EQ(run.host.err(), "");
}

TEST(ParseOptions, FlagsDoNotDependOnWhatTheBlockHeld) {
  ControlRun run;
  for (char letter : kOptionLetters) run.command.SetFlag(letter, true);
  run.command.state().help_requested = true;
  run.SetWords({"hello", "notes.txt"});
  run.Call(&Command::ParseOptions);
  EXPECT_EQ(run.FlagsSet(), "");
  EXPECT_FALSE(run.command.state().help_requested);
}

TEST(ParseOptions, OnlyTheFirst9999LettersOfAWordAreRead) {
  // Characters 2 to 10,000 of the word are read: inert T's, then C as the
  // 10,000th. K, L, "?" and an invalid letter after it are not.
  std::string word = "-" + std::string(9'998, 't') + "c";
  ASSERT_EQ(word.size(), 10'000u);
  word += "kl?x";
  word += "9";
  ASSERT_EQ(word.size(), 10'005u);
  ControlRun run;
  run.SetWords({word, "hello"});
  run.Call(&Command::ParseOptions);
  EXPECT_EQ(run.FlagsSet(), "CT");
  EXPECT_FALSE(run.command.state().help_requested);
  EXPECT_EQ(run.host.err(), "");
  EXPECT_EQ(run.Words(), Words{"hello"});
}

struct HelpCase {
  const char* name;
  Words words;
  std::string warnings;
};

const HelpCase kHelpCases[] = {
    {"warning then usage", {"-x?", "hello", "notes.txt"}, "Warning: -X is an invalid option\n"},
    {"group alone", {"hello", "(?)"}, ""},
    {"under P the usage stays on the terminal", {"-p?"}, ""},
    {"help with every flag", {"-cikl", "hello", "(nprst?)"}, ""},
};

TEST(Initialise, HelpPrintsTheUsageAndExitsWithZero) {
  for (const HelpCase& c : kHelpCases) {
    ControlRun run(c.words);
    const auto end = run.Call(&Command::Initialise);
    ASSERT_TRUE(end) << c.name;
    EXPECT_EQ(end->kind, FakeEnd::Kind::kExitRun) << c.name;
    EXPECT_EQ(end->status, 0) << c.name;
    EXPECT_EQ(run.host.out(), kUsageText) << c.name;
    EXPECT_EQ(run.host.printer(), "") << c.name;
    EXPECT_EQ(run.host.err(), c.warnings) << c.name;
    EXPECT_EQ(run.host.terminal(), "") << c.name;
    // Nothing after the usage: no report set-up, no prompt.
    EXPECT_EQ(run.host.input_reads, 0) << c.name;
    EXPECT_TRUE(run.host.headings().empty()) << c.name;
  }
}

TEST(Initialise, FlagNTakesThePauseAwayBeforeAnythingIsPrinted) {
  struct Case {
    const char* name;
    Words words;
    bool pause;
  };
  const Case kCases[] = {
      {"usage", {"-?"}, true},
      {"usage under N", {"-n?"}, false},
      {"usage under N in the group", {"(n?)"}, false},
      {"report", {"hello", "notes.txt"}, true},
      {"list under N", {"-ln", "hello", "notes.txt"}, false},
      {"raw under N", {"-rn", "hello", "notes.txt"}, false},
  };
  for (const Case& c : kCases) {
    ControlRun run(c.words);
    run.Call(&Command::Initialise);
    EXPECT_EQ(run.host.page_pause, c.pause) << c.name;
  }
}

}  // namespace
}  // namespace trawl::testing
