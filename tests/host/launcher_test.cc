// The trawl executable: finding the module beside itself (build tree,
// installed layout, through a link), a clear error when it is missing, and
// the page pause when a user runs it on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/output/paged_output.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

// The path runs from the folder of the built program, with the same "../lib/zovix/commands" step
// that the launcher shows in its error message. The installed layout copied below has to keep that
// step too.
std::string ModulePath() { return BuildProgram("../lib/zovix/commands/trawl.so"); }

// Makes a real copy, since a link would lead back to the build tree and its module. A failed
// ASSERT leaves only this helper; the calling test goes on.
void CopyExecutable(const std::string& from, TempTree& tree, const std::string& name) {
  const std::string content = ReadFile(from);
  ASSERT_FALSE(content.empty()) << from;
  ASSERT_EQ(chmod(tree.Create(name, content).c_str(), 0755), 0);
}

TEST(Launcher, FindsTheModuleBesideItself) {
  TempTree tree;
  CopyExecutable(BuildProgram("trawl"), tree, "prefix/bin/trawl");
  CopyExecutable(ModulePath(), tree, "prefix/lib/zovix/commands/trawl.so");
  // No lib folder lies where "../lib" would lead from the link's own place, so this case passes
  // only if the launcher starts from the file the link points to.
  ASSERT_EQ(symlink(BuildProgram("trawl").c_str(), tree.Path("trawl-link").c_str()), 0);
  struct Case {
    const char* name;
    std::string program;
  };
  const Case kCases[] = {
      {"build tree", BuildProgram("trawl")},
      {"installed layout", tree.Path("prefix/bin/trawl")},
      {"through a symbolic link", tree.Path("trawl-link")},
  };
  for (const Case& c : kCases) {
    // With the module missing, the same option prints no usage text (see the next test), so
    // "Usage" on standard output shows that the module was loaded and run.
    const RunOutput run = RunExecutable(c.program, {"-?"});
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST(Launcher, MissingModuleIsOneClearLineAndStatusTwo) {
  TempTree tree;
  CopyExecutable(BuildProgram("trawl"), tree, "bin/trawl");
  const RunOutput run = RunExecutable(tree.Path("bin/trawl"), {"-?"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The reason after the last colon is left unchecked.
  EXPECT_EQ(run.err.rfind("trawl: cannot load the command module " + tree.Path("bin") +
                              "/../lib/zovix/commands/trawl.so: ",
                          0),
            0u)
      << run.err;
  // The first line feed is also the last character, so there is exactly one line. Empty text would
  // pass this as well, with npos on both sides, but fails the check above.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST(Launcher, ModuleExportsOnlyTheEntrySymbol) {
  // Imported symbols are left out by --defined-only. The messages of nm join the listing, so a
  // failure below shows its cause.
  FILE* nm = popen(("nm -D --defined-only '" + ModulePath() + "' 2>&1").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::string listing;
  char line[512];
  while (fgets(line, sizeof line, nm) != nullptr) listing += line;
  ASSERT_EQ(pclose(nm), 0) << listing;
  // With an empty listing the loop would check nothing and the test would pass.
  ASSERT_FALSE(listing.empty());
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string entry = listing.substr(start, end - start);
    // The name with its leading blank is 25 characters, so a longer entry also has something
    // before it, such as the address and type. The blank rejects symbols that merely end in this
    // name.
    EXPECT_TRUE(entry.size() > 25 && entry.ends_with(" zovixMainFunctionPointer")) << entry;
    start = end + 1;
  }
}

// A user at a terminal: runs the launcher on a pseudo-terminal of 6 rows
// and answers the pause prompts in turn.
TEST(Launcher, PausesBetweenPagesOnATerminal) {
  TempTree tree;
  std::string lines;
  // All 40 lines match, far more than two pages of 6 rows hold, so quitting at the second pause
  // has something to cut off.
  for (int i = 1; i <= 40; ++i) lines += "hello " + std::to_string(i) + "\n";
  const std::string file = tree.Create("notes.txt", lines);
  struct winsize ws {};
  ws.ws_row = 6;
  ws.ws_col = 80;
  int master = -1;
  const std::string program = BuildProgram("trawl");
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    // LINES and COLUMNS from the test's own environment must not compete with the window size set
    // above.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    execl(program.c_str(), program.c_str(), "hello", file.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. Using _exit keeps the child from running the exit handlers of
    // the test program it was forked from, and 127 fails the status check below.
    _exit(127);
  }
  const std::string prompt(zovix::kPausePrompt);
  const char* answers[] = {"\r", "q"};
  // The search for prompts resumes at scanned, just past the last one found. Each prompt is
  // answered once, and one split between two reads is still found, because screen keeps all the
  // text.
  std::size_t answered = 0, scanned = 0;
  std::string screen;
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, 5000) != 1) break;  // the run is stuck: fail below
    char block[4096];
    const ssize_t n = read(master, block, sizeof block);
    if (n <= 0) break;  // the program has ended and closed the terminal
    for (ssize_t i = 0; i < n; ++i) {
      // The terminal sends each line feed as a carriage return and a line feed; without the
      // returns, texts such as "Page    1\n" can be compared directly.
      if (block[i] != '\r') screen.push_back(block[i]);
    }
    std::size_t at;
    while ((at = screen.find(prompt, scanned)) != std::string::npos) {
      scanned = at + prompt.size();
      // There are only two answers; a further prompt is passed over and left unanswered.
      if (answered < 2) {
        ASSERT_GT(write(master, answers[answered], 1), 0);
        ++answered;
      }
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Closed only after the child has ended, since closing the master side earlier would hang up its
  // terminal.
  close(master);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(answered, 2u) << screen;
  EXPECT_NE(screen.find("Page    1\n"), std::string::npos) << screen;
  // One key, unechoed, answers each pause; the prompt is wiped after it.
  const std::string wiped = prompt + std::string(prompt.size(), ' ');
  EXPECT_NE(screen.find(wiped + "trawl"), std::string::npos) << "RETURN goes on\n" << screen;
  EXPECT_NE(screen.find("Page    2\n"), std::string::npos) << screen;
  // The last wiped prompt must end the screen text: nothing may be printed after the q.
  EXPECT_EQ(screen.rfind(wiped), screen.size() - wiped.size()) << "q ends it\n" << screen;
  EXPECT_EQ(screen.find("Page    3"), std::string::npos) << "Q quits\n" << screen;
  EXPECT_EQ(screen.find("hello 40"), std::string::npos) << screen;
}

}  // namespace
}  // namespace trawl::testing
