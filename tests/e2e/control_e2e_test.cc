// Whole commands through the real host: options, usage, search strings,
// the report set-up and the run sequence's choices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"
#include "tests/support/usage_text.h"

namespace trawl::testing {
namespace {

using Words = std::vector<std::string>;

// A folder with a few small files, and the settings that make a run's
// output the same on every machine.
class ControlE2e : public ::testing::Test {
 protected:
  ControlE2e() {
    tree_.Create("notes.txt", "first line\nsay HELLO\nsay hello there\n");
    tree_.Create("other.txt", "nothing here\n");
    options_.working_directory = tree_.root();
    options_.environment = {{"COLUMNS", "80"},
                            {"ZOVIX_TITLE", "Zovix"},
                            {"SOURCE_DATE_EPOCH", "0"},
                            {"ZOVIX_PRINTER", "file:" + tree_.Path("printer.out")}};
  }

  RunOutput Run(const Words& words) { return RunTrawl(words, options_); }

  // The lines of a text, without their line ends.
  static Words Lines(const std::string& text) {
    Words lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  TempTree tree_;
  RunOptions options_;
};

// --- Options and usage -------------------------------------------------------

TEST_F(ControlE2e, WarningThenUsageAndStatusZero) {
  struct {
    const char* name;
    Words words;
    std::string warnings;
  } const cases[] = {
      {"-x?", {"-x?", "hello", "notes.txt"}, "Warning: -X is an invalid option\n"},
      {"group", {"hello", "(?)"}, ""},
      {"-?p stays on the terminal", {"-?p", "hello", "notes.txt"}, ""},
  };
  for (const auto& c : cases) {
    const RunOutput got = Run(c.words);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.out, kUsageText) << c.name;
    EXPECT_EQ(got.err, c.warnings) << c.name;
    EXPECT_EQ(ReadFile(tree_.Path("printer.out")), "") << c.name;
  }
}

// The executable itself, as a shell runs it: --help once sent a list of the
// current tree to the printer, --version searched "." for a typed string.
TEST_F(ControlE2e, LongWordsNeverReadAsLetters) {
  struct {
    const char* name;
    Words words;
    int status;
    std::string out;
    std::string err;
  } const cases[] = {
      {"--help", {"--help", "hello", "notes.txt"}, 0, kUsageText, ""},
      {"--version", {"--version"}, 0, "trawl " TRAWL_VERSION "\n", ""},
      {"unknown word",
       {"--colour", "hello", "notes.txt"},
       2,
       "",
       "Error: Unknown option '--colour' (trawl --help lists the options)\n"},
      {"-- then a dash string",
       {"-r", "--", "-dash", "dash.txt"},
       0,
       "dash.txt:1:a -dash here\n",
       ""},
  };
  tree_.Create("dash.txt", "a -dash here\n");
  for (const auto& c : cases) {
    const RunOutput got = RunExecutable("trawl", c.words, options_);
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(access(tree_.Path("printer.out").c_str(), F_OK), -1) << c.name;
  }
}

// grep's statuses, so that "if trawl ...; then" works: 0 something was
// reported, 1 nothing was, 2 an error line was written. Warnings and the
// printer's notices leave the status alone.
TEST_F(ControlE2e, ExitStatusSaysWhetherSomethingWasFound) {
  struct {
    const char* name;
    Words words;
    int status;
  } const cases[] = {
      {"hit", {"-r", "hello", "notes.txt"}, 0},
      {"miss", {"-r", "absent", "notes.txt"}, 1},
      {"hit in the list form", {"-l", "hello", "notes.txt"}, 0},
      {"hit in the paged report", {"hello", "notes.txt"}, 0},
      {"hit sent to the printer", {"-rp", "hello", "notes.txt"}, 0},
      {"miss sent to the printer", {"-rp", "absent", "notes.txt"}, 1},
      {"a warning leaves a hit 0", {"-rx", "hello", "notes.txt"}, 0},
      {"a warning leaves a miss 1", {"-rx", "absent", "notes.txt"}, 1},
      {"an error line after a hit", {"-r", "hello", "notes.txt", "missing"}, 2},
      {"an error line and a miss", {"-r", "absent", "missing", "notes.txt"}, 2},
      {"a hashed file that cannot be opened", {"hello", "damaged"}, 2},
      {"the usage text", {"-?"}, 0},
  };
  tree_.Create("damaged", std::string("ZVX__HS\x01") + std::string(100, '\0'));
  for (const auto& c : cases) {
    const RunOutput got = RunExecutable("trawl", c.words, options_);
    EXPECT_EQ(got.status, c.status) << c.name << "\n" << got.err;
  }
}

// Output lost to a reader that closed its pipe ends the run as a stop
// there would: 2 after an error line, else 0 after a hit, whether the loss
// is met at the end or part way (big.txt fills the output buffer many
// times). A setting that cannot be used gets a notice, which is no error
// line.
TEST_F(ControlE2e, ExitStatusOfAClosedPipeAndOfASettingsNotice) {
  std::string big;
  for (int i = 0; i < 20'000; ++i) big += "hello " + std::to_string(i) + "\n";
  tree_.Create("big.txt", big);
  ASSERT_EQ(mkfifo(tree_.Path("fifo").c_str(), 0600), 0);
  struct {
    const char* name;
    Words words;
    int fail_out_writes;
    const char* threads;  // ZOVIX_THREADS, or null
    int status;
  } const cases[] = {
      {"a closed pipe after a hit", {"-r", "hello", "notes.txt"}, EPIPE, nullptr, 0},
      {"a closed pipe after an error line",
       {"-r", "hello", "missing", "notes.txt"},
       EPIPE,
       nullptr,
       2},
      {"a closed pipe part way", {"-r", "hello", "big.txt"}, EPIPE, nullptr, 0},
      // The hits were lost at the flush before the error line: the run
      // stopped there, and the error line after it is neither shown nor
      // counted.
      {"a closed pipe met before an error line",
       {"-r", "hello", "notes.txt", "missing"},
       EPIPE,
       nullptr,
       0},
      {"a closed pipe part way after an error line",
       {"-r", "hello", "missing", "big.txt"},
       EPIPE,
       nullptr,
       2},
      // The error is met once the reader has gone: it is no part of the run.
      {"an error line after the pipe closed",
       {"-r", "hello", "notes.txt", "missing"},
       EPIPE,
       nullptr,
       0},
      {"an error line of its own form after the pipe closed",
       {"-r", "hello", "notes.txt", "fifo"},
       EPIPE,
       nullptr,
       0},
      {"an unusable thread count, a hit", {"-r", "hello", "notes.txt"}, 0, "many", 0},
      {"an unusable thread count, a miss", {"-r", "absent", "notes.txt"}, 0, "many", 1},
  };
  for (const auto& c : cases) {
    RunOptions options = options_;
    options.fail_out_writes = c.fail_out_writes;
    if (c.threads != nullptr) options.environment["ZOVIX_THREADS"] = c.threads;
    const RunOutput got = RunTrawl(c.words, options);
    EXPECT_EQ(got.status, c.status) << c.name << "\n" << got.err;
    if (c.threads != nullptr) {
      EXPECT_NE(got.err.find("ZOVIX_THREADS"), std::string::npos) << c.name << "\n" << got.err;
    }
  }
}

TEST_F(ControlE2e, OptionWordsOnlyAtTheFrontGroupOnlyLast) {
  // In list mode a hit is one line naming the file; in the paged report it
  // is a block. "-c" and "(l)" after other words are paths, searched and
  // reported as missing.
  const RunOutput front = Run({"-cl", "hello", "notes.txt", "other.txt"});
  EXPECT_EQ(front.status, 0);
  EXPECT_EQ(Lines(front.out), Words{"./notes.txt"});
  EXPECT_EQ(front.err, "");

  const RunOutput group = Run({"hello", "notes.txt", "other.txt", "(Cl"});
  EXPECT_EQ(group.out, front.out);
  EXPECT_EQ(group.err, "");

  const RunOutput later = Run({"-l", "HELLO", "-c", "(l)", "notes.txt"});
  EXPECT_EQ(Lines(later.out), Words{"./notes.txt"});
  EXPECT_NE(later.err.find("'-c'"), std::string::npos) << later.err;
  EXPECT_NE(later.err.find("'(l)'"), std::string::npos) << later.err;
}

TEST_F(ControlE2e, LongOptionWordReadsItsFirst9999Letters) {
  // The 10,000th character sets L; the letters after it are not read, so
  // neither C nor a warning for x.
  std::string word = "-" + std::string(9'998, 't') + "l";
  word += "cxxxx";
  ASSERT_EQ(word.size(), 10'005u);
  const RunOutput got = Run({word, "HELLO", "notes.txt"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "./notes.txt\n");
  EXPECT_EQ(got.err, "");
}

TEST_F(ControlE2e, FlagTChangesNothing) {
  tree_.Create("blanks.txt", "a  b\na b\n");
  for (const Words& options : {Words{"-l"}, Words{}}) {
    Words plain = options, trimmed = options;
    trimmed.push_back("-t");
    for (Words* w : {&plain, &trimmed}) {
      w->push_back("a  b");
      w->push_back("blanks.txt");
    }
    const RunOutput without = Run(plain);
    const RunOutput with = Run(trimmed);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.status, without.status);
    EXPECT_NE(with.out, "");
  }
}

// --- Search strings ------------------------------------------------------------

TEST_F(ControlE2e, PromptOnceForEveryLineTypedAndTheEmptyOne) {
  // Typed at a terminal while the output goes to a file, the prompts go to
  // standard error; from a pipe there is nobody to prompt. The output holds
  // the report alone either way.
  struct {
    const char* name;
    bool in_is_terminal;
    std::string err;
  } const cases[] = {
      {"typed at a terminal", true, "String:String:String:"},
      {"piped", false, ""},
  };
  for (const auto& c : cases) {
    options_.input = "there\nfirst\n\nnot a string\n";
    options_.in_is_terminal = c.in_is_terminal;
    const RunOutput got = Run({"-il", "notes.txt", "other.txt"});
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.out, "./notes.txt\n") << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
}

// A run that can search nothing says so in one line and ends with status
// 2 (but for -i, where typing no string is the way out); with no file named, standard input is
// searched when it is no terminal, as grep searches it.
TEST_F(ControlE2e, NothingToSearchIsSaidInOneLine) {
  const std::string no_string = "Error: No search string given (trawl --help shows the usage)\n";
  const std::string nothing =
      "Error: Nothing to search: name a file, a folder or a hashed file after the search string "
      "(-s searches the current folder)\n";
  tree_.Create("sub/inside.txt", "hello inside\n");
  tree_.Create("(Sample).txt", "a key line\n");
  // Standard input read in several blocks: a line in each of the first two
  // and one at its end.
  std::string long_input = "hello first\n";
  int lines = 1, second_at = 0;
  for (int i = 0; i < 30'000; ++i, ++lines) {
    if (second_at == 0 && long_input.size() > 70'000) {
      long_input += "hello second\n";
      second_at = ++lines;
    }
    long_input += "line " + std::to_string(i) + "\n";
  }
  long_input += "hello last\n";
  const std::string long_hits =
      "(standard input):1:hello first\n(standard input):" + std::to_string(second_at) +
      ":hello second\n(standard input):" + std::to_string(lines + 1) + ":hello last\n";
  struct {
    const char* name;
    Words words;
    std::string input;
    bool in_is_terminal;
    std::string out;
    std::string err;
    int status;
  } const cases[] = {
      {"no words", {}, "", true, "", no_string, 2},
      {"options only", {"-c", "(l)"}, "", true, "", no_string, 2},
      {"empty first word", {"", "notes.txt"}, "", true, "", no_string, 2},
      // Under -i an empty first line, or the end of the input, is a way out.
      {"empty first line", {"-i", "notes.txt"}, "\nhello\n", false, "", "", 1},
      {"end of input", {"-i", "notes.txt"}, "", false, "", "", 1},
      {"string but no file, at a terminal", {"hello"}, "", true, "", nothing, 2},
      {"strings typed, no file", {"-i"}, "hello\n\n", false, "", nothing, 2},
      {"no file under -k", {"-k", "hello"}, "hello\n", false, "", nothing, 2},
      {"standard input, list", {"-l", "hello"}, "say hello\n", false, "(standard input)\n", "", 0},
      {"standard input, raw",
       {"-r", "hello"},
       "one\nsay hello\n",
       false,
       "(standard input):2:say hello\n",
       "",
       0},
      {"standard input without a hit", {"-r", "hello"}, "nothing\n", false, "", "", 1},
      {"standard input read in blocks", {"-r", "hello"}, long_input, false, long_hits, "", 0},
      {"a folder without -s",
       {"-l", "hello", "sub"},
       "",
       true,
       "",
       "Warning: 'sub' is a folder: only its path is searched (-s searches inside it)\n",
       1},
      {"a folder with -s", {"-sl", "hello", "sub"}, "", true, "sub/inside.txt\n", "", 0},
      {"a last word in parentheses that names a file",
       {"-r", "key", "(Sample).txt"},
       "",
       true,
       "(Sample).txt:1:a key line\n",
       "",
       0},
  };
  for (const auto& c : cases) {
    options_.input = c.input;
    options_.in_is_terminal = c.in_is_terminal;
    const RunOutput got = Run(c.words);
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
  EXPECT_EQ(ReadFile(tree_.Path("printer.out")), "");
}

TEST_F(ControlE2e, ZeroIsASearchString) {
  tree_.Create("zero.txt", "x0y\nnone\n");
  const RunOutput word = Run({"-l", "0", "zero.txt", "notes.txt"});
  EXPECT_EQ(word.out, "./zero.txt\n");
  options_.input = "0\n\n";
  const RunOutput typed = Run({"-il", "zero.txt", "notes.txt"});
  EXPECT_EQ(typed.out, "./zero.txt\n");
}

TEST_F(ControlE2e, TypedLineWithMarksIsSeveralStrings) {
  tree_.Create("a.txt", "only alpha\n");
  tree_.Create("b.txt", "only beta\n");
  // "alpha", AM, AM, "beta" is the two strings alpha and beta. A line of
  // marks alone is asked again.
  options_.input =
      "\xFE\nalpha\xFE\xFE"
      "beta\xFE\n\n";
  const RunOutput got = Run({"-il", "a.txt", "b.txt", "other.txt"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "./a.txt\n./b.txt\n");
}

// --- Report set-up ---------------------------------------------------------------

// The heading is the first line of a paged report that has a hit.
std::string HeadingLine(const std::string& out) { return out.substr(0, out.find('\n')); }

TEST_F(ControlE2e, HeadingFillsTheWidthBeforeTheLast32Columns) {
  // At width 33 or less the heading holds the host's codes alone: what they
  // expand to is the tail of every wider heading.
  options_.environment["COLUMNS"] = "33";
  const RunOutput narrow = Run({"hello", "notes.txt"});
  ASSERT_EQ(narrow.status, 0);
  const std::string codes = HeadingLine(narrow.out);
  ASSERT_FALSE(codes.empty());
  EXPECT_NE(codes.substr(0, 6), "trawl ");

  struct {
    const char* columns;
    std::string title;
  } const cases[] = {
      {"80", "trawl Zovix" + std::string(36, ' ')},
      // A narrow window drops the title rather than show a stub of it
      // run into the time.
      {"34", " "},
      {"38", std::string(5, ' ')},
      {"40", "trawl  "},
      {"45", "trawl Zovix "},
  };
  for (const auto& c : cases) {
    options_.environment["COLUMNS"] = c.columns;
    const RunOutput got = Run({"hello", "notes.txt"});
    EXPECT_EQ(HeadingLine(got.out), c.title + codes) << c.columns;
  }

  options_.environment["COLUMNS"] = "80";
  options_.environment["ZOVIX_TITLE"] = std::string(60, 'z');
  const RunOutput cut = Run({"hello", "notes.txt"});
  // Cut, the title keeps one blank before the time.
  EXPECT_EQ(HeadingLine(cut.out), "trawl " + std::string(40, 'z') + " " + codes);
}

TEST_F(ControlE2e, NoHeadingWithoutOutputOrInListMode) {
  for (const Words& words : {Words{"absent", "notes.txt"}, Words{"-l", "hello", "notes.txt"}}) {
    const RunOutput got = Run(words);
    EXPECT_EQ(got.out.find("trawl Zovix"), std::string::npos) << words[0];
  }
}

TEST_F(ControlE2e, PrinterWidthUnderPWhilePromptsStayOnTheTerminal) {
  options_.environment["COLUMNS"] = "33";
  const std::string codes = HeadingLine(Run({"hello", "notes.txt"}).out);

  options_.environment["COLUMNS"] = "200";
  options_.environment["ZOVIX_PRINTER_WIDTH"] = "60";
  options_.input = "hello\n\n";
  options_.in_is_terminal = true;
  options_.out_is_terminal = true;
  const RunOutput got = Run({"-pi", "notes.txt"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "String:String:");
  const std::string printed = ReadFile(tree_.Path("printer.out"));
  EXPECT_EQ(HeadingLine(printed), "trawl Zovix" + std::string(59 - 32 - 11, ' ') + codes);
  EXPECT_NE(printed.find("For record notes.txt"), std::string::npos) << printed;
}

TEST_F(ControlE2e, FlagNMeansNoPauseBetweenPages) {
  // On a terminal the host pauses at the end of each page; "q" at the pause
  // ends the command. Under -n there is no pause, so every hit is printed.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "hello " + std::to_string(i) + "\n";
  tree_.Create("many.txt", many);
  options_.out_is_terminal = true;
  options_.in_is_terminal = true;
  options_.environment["LINES"] = "8";
  options_.environment["ZOVIX_COLOR"] = "never";  // the test reads the text
  options_.input = "q\n";
  const RunOutput paused = Run({"hello", "many.txt"});
  const RunOutput straight = Run({"-n", "hello", "many.txt"});
  EXPECT_EQ(paused.status, 0);
  EXPECT_EQ(straight.status, 0);
  EXPECT_EQ(paused.out.find("hello 29"), std::string::npos) << paused.out;
  EXPECT_NE(straight.out.find("hello 29"), std::string::npos) << straight.out;
}

// --- Run sequence ------------------------------------------------------------------

TEST_F(ControlE2e, DictionaryFormAndItsProbe) {
  tree_.CreateHashedFile("ORDERS", {{"K1", "hello data"}});
  tree_.CreateHashedFile("ORDERS.dict", {{"D1", "hello dict"}, {"D2", "plain"}});
  struct {
    const char* name;
    Words words;
    std::string out;
  } const cases[] = {
      {"whole dictionary", {"-l", "hello", "DICT", "ORDERS"}, "DICT ORDERS/D1\n"},
      {"keys of the dictionary", {"-l", "hello", "DICT", "ORDERS", "D2", "D1"}, "DICT ORDERS/D1\n"},
      {"the file itself", {"-l", "hello", "ORDERS"}, "ORDERS/K1\n"},
  };
  for (const auto& c : cases) {
    const RunOutput got = Run(c.words);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
  }
  // Lower case is no dictionary form: "dict" is a path, and missing.
  const RunOutput lower = Run({"-l", "hello", "dict", "ORDERS"});
  EXPECT_NE(lower.err.find("'dict'"), std::string::npos) << lower.err;
  EXPECT_NE(lower.out.find("K1"), std::string::npos) << lower.out;
  EXPECT_EQ(lower.out.find("D1"), std::string::npos) << lower.out;
}

TEST_F(ControlE2e, FailedProbeSearchesAHashedFileNamedDict) {
  tree_.CreateHashedFile("DICT", {{"NOPE", "hello"}, {"OTHER", "hello"}});
  const RunOutput got = Run({"-l", "hello", "DICT", "NOPE"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "DICT/NOPE\n");
}

TEST_F(ControlE2e, DeepWalkEndsAtTheNestingLimit) {
  std::string path = "top";
  for (int i = 0; i < 600; ++i) path += "/d";
  tree_.Create(path + "/f.txt", "hello\n");
  const RunOutput got = Run({"-sl", "hello", "top"});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(Lines(got.err).size(), 1u) << got.err;
}

TEST_F(ControlE2e, FlagSWithoutFileSpecificationWalksTheCurrentFolder) {
  tree_.Create("sub/deep.txt", "hello below\n");
  const RunOutput walked = Run({"-sl", "hello"});
  EXPECT_EQ(walked.status, 0);
  EXPECT_NE(walked.out.find("notes.txt"), std::string::npos) << walked.out;
  EXPECT_NE(walked.out.find("deep.txt"), std::string::npos) << walked.out;
  EXPECT_EQ(walked.err, "");

  // An empty first word under S: "." alone, the later word is not walked.
  EXPECT_EQ(Run({"-sl", "hello", "", "missing"}).out, walked.out);
  EXPECT_EQ(Run({"-sl", "hello", "", "missing"}).err, "");
}

}  // namespace
}  // namespace trawl::testing
