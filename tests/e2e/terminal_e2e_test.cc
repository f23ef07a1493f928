// trawl run by a user at a real terminal (a pseudo-terminal): what reaches
// the screen, and what the terminal is left in.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"
#include "tests/support/terminal_session.h"

namespace trawl::testing {
namespace {

// A fixed clock, the terminal's own size and no colour: these tests read
// the screen's text.
TerminalOptions Quiet() {
  TerminalOptions options;
  options.environment = {{"SOURCE_DATE_EPOCH", "1700000000"},
                         {"COLUMNS", "\x01unset"},
                         {"LINES", "\x01unset"},
                         {"ZOVIX_COLOR", "never"}};
  return options;
}

// No byte that a terminal obeys as a C1 control reaches the screen.
bool HoldsC1(const std::string& screen) {
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const auto b = static_cast<unsigned char>(screen[i]);
    if (b >= 0x80 && b <= 0x9F && (i == 0 || static_cast<unsigned char>(screen[i - 1]) < 0xC2)) {
      return true;
    }
    if (b == 0xC2 && i + 1 < screen.size() && static_cast<unsigned char>(screen[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

TEST(TerminalScreen, C1ControlsInNamesShownEscaped) {
  TempTree tree;
  tree.Create(
      "d/a\x9b"
      "b.txt",
      "hello\n");
  tree.Create(
      "d/c\xc2\x9b"
      "d.txt",
      "hello\n");
  tree.Symlink(
      "d/e\x9b"
      "f",
      "missing");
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
    EXPECT_EQ(run.status, 2) << c.name;  // the dangling link's error line
    for (const std::string& text : c.shown) {
      EXPECT_NE(run.screen.find(text), std::string::npos) << c.name << ": " << text << "\n"
                                                          << run.screen;
    }
    EXPECT_FALSE(HoldsC1(run.screen)) << c.name << "\n" << run.screen;
  }
}

TEST(TerminalScreen, OutputToAFileKeepsTheExactBytes) {
  TempTree tree;
  tree.Create(
      "d/a\x9b"
      "b.txt",
      "hello\n");
  TerminalOptions options = Quiet();
  options.out_to_file = true;
  const TerminalRun run = RunOnTerminal("trawl", {"-sl", "hello", tree.Path("d")}, options);
  EXPECT_EQ(run.out, tree.Path("d") +
                         "/a\x9b"
                         "b.txt\n");
}

// Forty lines that hold "hello", so a small terminal needs many pages.
std::string FortyLines(TempTree& tree) {
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "hello " + std::to_string(i) + "\n";
  return tree.Create("notes.txt", lines);
}

const std::string kPrompt = "-- SPACE/RETURN: next, Q: quit -- ";

// The pages a run showed: the screen cut at each pause prompt, which is
// erased by as many spaces when the pause ends.
std::vector<std::string> Pages(const std::string& screen) {
  const std::string erased = kPrompt + std::string(kPrompt.size(), ' ');
  std::vector<std::string> pages;
  std::size_t at = 0;
  for (std::size_t end; (end = screen.find(erased, at)) != std::string::npos;
       at = end + erased.size()) {
    pages.push_back(screen.substr(at, end - at));
  }
  pages.push_back(screen.substr(at));
  return pages;
}

// The rows the lines of an ASCII page take on a window `columns` wide.
int RowsOf(const std::string& page, int columns) {
  int rows = 0;
  for (std::size_t at = 0, end; (end = page.find('\n', at)) != std::string::npos; at = end + 1) {
    const int length = static_cast<int>(end - at);
    rows += length == 0 ? 1 : (length + columns - 1) / columns;
  }
  return rows;
}

// Hits under folders whose path is wider than a narrow window, so every
// header line wraps.
std::string WideHeaders(TempTree& tree) {
  std::string lines;
  for (int i = 1; i <= 6; ++i) lines += "hello " + std::to_string(i) + "\n";
  const std::string folder = "d/" + std::string(30, 'f') + "/" + std::string(30, 'g');
  for (int i = 1; i <= 8; ++i) tree.Create(folder + "/n" + std::to_string(i) + ".txt", lines);
  return tree.Path("d");
}

TEST(TerminalPages, EveryPageFitsTheWindowHeadingAndHeadersIncluded) {
  TempTree tree;
  const std::string folder = WideHeaders(tree);
  // Error lines on standard error share the screen: they take rows of the
  // page too.
  const std::string missing = tree.Path("missing-" + std::string(40, 'm'));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case kCases[] = {
      {"hits", {"-s", "hello", folder}, 0},
      {"hits and error lines", {"-s", "hello", folder, missing, folder, missing, folder}, 2},
  };
  for (const Case& c : kCases) {
    for (const int columns : {40, 80}) {
      TerminalOptions options = Quiet();
      options.rows = 10;
      options.columns = columns;
      for (int i = 0; i < 80; ++i) options.replies.push_back({kPrompt, " "});
      const TerminalRun run = RunOnTerminal("trawl", c.args, options);
      EXPECT_TRUE(run.ended) << c.name << columns;
      EXPECT_EQ(run.status, c.status) << c.name << columns;
      const std::vector<std::string> pages = Pages(run.screen);
      ASSERT_GT(pages.size(), 3u) << c.name << columns << "\n" << run.screen;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        // The last row is the prompt's.
        EXPECT_LE(RowsOf(pages[i], columns), 9) << c.name << columns << " page " << i + 1 << "\n"
                                                << pages[i];
        EXPECT_EQ(pages[i].rfind("trawl", 0), 0u) << c.name << columns << " page " << i + 1 << "\n"
                                                  << pages[i];
      }
    }
  }
}

// A page filled by error lines pauses before the next one; Q there ends
// the run at once, as at any pause: no line after it, status 0.
TEST(TerminalPages, QuitAtAPauseBeforeAnErrorLine) {
  TempTree tree;
  const std::string notes = tree.Create("notes.txt", "hello\n");
  std::vector<std::string> args = {"hello", notes};
  for (int i = 1; i <= 12; ++i) args.push_back(tree.Path("missing" + std::to_string(i)));
  TerminalOptions options = Quiet();
  options.rows = 10;
  options.replies = {{kPrompt, "q"}};
  const TerminalRun run = RunOnTerminal("trawl", args, options);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.replies_made, 1u);
  const std::vector<std::string> pages = Pages(run.screen);
  ASSERT_EQ(pages.size(), 2u) << run.screen;
  EXPECT_LE(RowsOf(pages[0], 80), 9) << pages[0];
  EXPECT_EQ(pages[1], "") << run.screen;
  // The report sent to the printer, the error lines are all the terminal
  // shows, and no page waits for them.
  options.environment["ZOVIX_PRINTER"] = "file:" + tree.Path("printed");
  args.insert(args.begin(), "-p");
  const TerminalRun printed = RunOnTerminal("trawl", args, options);
  EXPECT_TRUE(printed.ended);
  EXPECT_EQ(printed.status, 2);
  EXPECT_EQ(printed.replies_made, 0u) << printed.screen;
}

TEST(TerminalPages, AResizedWindowSetsTheNextPage) {
  TempTree tree;
  const std::string folder = WideHeaders(tree);
  struct Case {
    const char* name;
    int rows;         // at the start
    int resize_rows;  // at the first pause
    int resize_columns;
  };
  const Case kCases[] = {
      {"taller", 8, 20, 60},
      {"shorter and narrower", 20, 7, 40},
  };
  for (const Case& c : kCases) {
    TerminalOptions options = Quiet();
    options.rows = c.rows;
    options.columns = 60;
    options.replies = {{kPrompt, " ", 0, c.resize_rows, c.resize_columns}, {kPrompt, "q"}};
    const TerminalRun run = RunOnTerminal("trawl", {"-s", "hello", folder}, options);
    EXPECT_EQ(run.replies_made, 2u) << c.name << "\n" << run.screen;
    const std::vector<std::string> pages = Pages(run.screen);
    ASSERT_EQ(pages.size(), 3u) << c.name << "\n" << run.screen;
    EXPECT_LE(RowsOf(pages[0], 60), c.rows - 1) << c.name << "\n" << pages[0];
    // The page after the resize fills the new window, and no more.
    const int second = RowsOf(pages[1], c.resize_columns);
    EXPECT_LE(second, c.resize_rows - 1) << c.name << "\n" << pages[1];
    EXPECT_GE(second, c.resize_rows - 4) << c.name << "\n" << pages[1];
  }
}

TEST(TerminalPause, OneKeyAnswersAndTheTerminalComesBackOnEveryWayOut) {
  TempTree tree;
  const std::string file = FortyLines(tree);
  const std::string prompt = "-- SPACE/RETURN: next, Q: quit -- ";
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    int status;
    int pages;  // pages shown
  };
  const Case kCases[] = {
      {"q at once", {{prompt, "q"}}, 0, 1},
      {"Q at once", {{prompt, "Q"}}, 0, 1},
      {"space, then q", {{prompt, " "}, {prompt, "q"}}, 0, 2},
      {"RETURN twice, then q", {{prompt, "\r"}, {prompt, "\r"}, {prompt, "q"}}, 0, 3},
      {"interrupt key", {{prompt, "\x03"}}, 128 + SIGINT, 1},
      {"terminated", {{prompt, "", SIGTERM}}, 128 + SIGTERM, 1},
      {"hung up", {{prompt, "", SIGHUP}}, 128 + SIGHUP, 1},
  };
  for (const Case& c : kCases) {
    TerminalOptions options = Quiet();
    options.rows = 6;
    options.replies = c.replies;
    const TerminalRun run = RunOnTerminal("trawl", {"hello", file}, options);
    EXPECT_TRUE(run.ended) << c.name << "\n" << run.screen;
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.replies_made, c.replies.size()) << c.name;
    EXPECT_TRUE(run.modes_restored) << c.name;
    const std::string last = "Page" + std::string(4, ' ') + std::to_string(c.pages) + "\n";
    const std::string next = "Page" + std::string(4, ' ') + std::to_string(c.pages + 1) + "\n";
    EXPECT_NE(run.screen.find(last), std::string::npos) << c.name << "\n" << run.screen;
    EXPECT_EQ(run.screen.find(next), std::string::npos) << c.name << "\n" << run.screen;
    EXPECT_EQ(run.screen.find("hello 40"), std::string::npos) << c.name;
    // However the pause ends, its prompt goes from the screen.
    const std::string erased = prompt + std::string(prompt.size(), ' ');
    EXPECT_EQ(run.screen.rfind(erased), run.screen.size() - erased.size()) << c.name << "\n"
                                                                           << run.screen;
  }
}

TEST(TerminalPause, AStopAndContinueAtThePauseShowsThePromptAgain) {
  TempTree tree;
  const std::string file = FortyLines(tree);
  TerminalOptions options = Quiet();
  options.rows = 6;
  // Ctrl-Z stops the run; the prompt was gone under the shell's lines, so
  // on continuing it is shown again, and answers as before.
  options.replies = {{kPrompt, "\x1a"}, {kPrompt, " "}, {kPrompt, "q"}};
  const TerminalRun run = RunOnTerminal("trawl", {"hello", file}, options);
  EXPECT_TRUE(run.ended) << run.screen;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.replies_made, 3u) << run.screen;
  EXPECT_TRUE(run.modes_restored);
  EXPECT_NE(run.screen.find("Page    2\n"), std::string::npos) << run.screen;
}

TEST(TerminalPause, FlagNMeansNoPauseInEveryForm) {
  TempTree tree;
  const std::string file = FortyLines(tree);
  const std::string prompt = "-- SPACE/RETURN: next, Q: quit -- ";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string last;  // the last thing shown when nothing pauses
  };
  const Case kCases[] = {
      {"report", {"hello", file}, "0040 hello 40\n"},
      {"list", {"-l", "hello", file, file, file, file, file, file}, file + "\n"},
      {"raw", {"-r", "hello", file}, "notes.txt:40:hello 40\n"},
      {"usage text", {"-?"}, "Raw display exclusive of dollar items\n\n"},
  };
  for (const Case& c : kCases) {
    TerminalOptions options = Quiet();
    options.rows = 4;
    options.replies = {{prompt, "q"}};
    const TerminalRun paused = RunOnTerminal("trawl", c.args, options);
    EXPECT_EQ(paused.replies_made, 1u) << c.name << ": pauses without -n\n" << paused.screen;
    std::vector<std::string> with_n{"-n"};
    for (const std::string& arg : c.args) with_n.push_back(arg);
    const TerminalRun straight = RunOnTerminal("trawl", with_n, options);
    EXPECT_TRUE(straight.ended) << c.name;
    EXPECT_EQ(straight.status, 0) << c.name;
    EXPECT_EQ(straight.replies_made, 0u) << c.name << ": no pause under -n\n" << straight.screen;
    EXPECT_EQ(straight.screen.rfind(c.last), straight.screen.size() - c.last.size())
        << c.name << "\n"
        << straight.screen;
  }
}

TEST(TerminalPrompt, PromptsAndWarningsStayOffTheReport) {
  TempTree tree;
  tree.Create("notes.txt", "hello there\n");
  // At a terminal with the output in a file: the warning and the prompts
  // are on the screen, the file holds the report alone.
  TerminalOptions options = Quiet();
  options.working_directory = tree.root();
  options.out_to_file = true;
  options.replies = {{"String:", "hello\r"}, {"String:", "\r"}};
  const TerminalRun to_file = RunOnTerminal("trawl", {"-x", "-i", "-l", "notes.txt"}, options);
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "./notes.txt\n");
  EXPECT_EQ(to_file.screen, "Warning: -X is an invalid option\nString:hello\nString:\n");
  // All on the terminal: the prompts come before the report.
  options.out_to_file = false;
  const TerminalRun on_screen = RunOnTerminal("trawl", {"-i", "-l", "notes.txt"}, options);
  EXPECT_EQ(on_screen.screen, "String:hello\nString:\n./notes.txt\n");
  // Ctrl-D at the prompt ends the input, and the prompt's line: what comes
  // next (the shell's prompt) starts a line of its own, whether the prompt
  // is on standard output or, with the output in a file, standard error.
  // That line end is no error line: nothing was typed, so the status is 1.
  for (const bool to_a_file : {false, true}) {
    TerminalOptions ended = Quiet();
    ended.working_directory = tree.root();
    ended.out_to_file = to_a_file;
    ended.replies = {{"String:", "\x04"}};
    const TerminalRun run = RunOnTerminal("trawl", {"-i", "-l", "notes.txt"}, ended);
    EXPECT_TRUE(run.ended) << to_a_file;
    EXPECT_EQ(run.screen, "String:\n") << to_a_file;
    EXPECT_EQ(run.status, 1) << to_a_file;
    EXPECT_TRUE(run.modes_restored) << to_a_file;
  }
  // Read from a pipe: no prompt at all, the warning on standard error.
  RunOptions piped;
  piped.working_directory = tree.root();
  piped.input = "hello\n\n";
  const RunOutput from_pipe = RunExecutable("trawl", {"-x", "-i", "-l", "notes.txt"}, piped);
  EXPECT_EQ(from_pipe.status, 0);
  EXPECT_EQ(from_pipe.out, "./notes.txt\n");
  EXPECT_EQ(from_pipe.err, "Warning: -X is an invalid option\n");
}

}  // namespace
}  // namespace trawl::testing
