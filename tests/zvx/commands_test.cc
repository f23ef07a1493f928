// The zvx commands run in this process, on real hashed files in a temporary
// folder, with their output captured.
#include "tools/zvx/commands.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"
#include "tests/zvx/captured_console.h"
#include "tools/zvx/command_line.h"

namespace zvx {
namespace {

using testing::CapturedConsole;
using trawl::testing::ReadFile;
using trawl::testing::TempTree;

// Each test gets a fresh temporary tree, so tests can reuse names such as F without meeting each
// other's files.
class CommandsTest : public ::testing::Test {
 protected:
  // The tree's root is the folder in which names are looked up, so Name{"F"} means
  // tree_.Path("F"), the path the expected messages carry.
  Context In(CapturedConsole& console) { return Context{console, {tree_.root()}}; }
  TempTree tree_;
};

TEST_F(CommandsTest, ImportKeysExportAndCheckRoundTrip) {
  CapturedConsole console;
  const Context c = In(console);
  ASSERT_EQ(Create(c, Name{"F"}, 1), kExitOk) << console.err;
  // Each input file becomes one record whose key is the file's name.
  for (int i = 0; i < 200; ++i) {
    tree_.Create("in/k" + std::to_string(i), "line " + std::to_string(i) + "\nsecond\n");
  }
  ASSERT_EQ(Import(c, Name{"F"}, tree_.Path("in")), kExitOk) << console.err;
  ASSERT_EQ(Keys(c, Name{"F"}), kExitOk);
  // Written output may still be held by the console, so out is read only after a flush.
  console.Flush();
  size_t keys = std::count(console.out.begin(), console.out.end(), '\n');
  EXPECT_EQ(keys, 200u);
  // The exact comparison at the end then covers only what Export and Check print, and Export has
  // to print nothing.
  console.out.clear();
  ASSERT_EQ(Export(c, Name{"F"}, tree_.Path("out")), kExitOk) << console.err;
  // Samples k0, k37, k74, k111, k148 and k185. The files must match byte for byte, including the
  // final line feed.
  for (int i = 0; i < 200; i += 37) {
    const std::string name = "k" + std::to_string(i);
    EXPECT_EQ(ReadFile(tree_.Path("out/" + name)), ReadFile(tree_.Path("in/" + name))) << name;
  }
  EXPECT_EQ(Check(c, Name{"F"}), kExitOk);
  console.Flush();
  EXPECT_EQ(console.out, tree_.Path("F") + ": ok\n");
  EXPECT_EQ(console.err, "");
}

TEST_F(CommandsTest, CheckStatusTellsNotHashedFromDamaged) {
  tree_.Create("plain", "just text, long enough\n");
  tree_.CreateHashedFile("sound", {{"K", "v"}});
  std::string damaged = ReadFile(tree_.CreateHashedFile("damaged", {{"K", "vvvvvvvvvvvv"}}));
  // Changes one byte inside the stored value and keeps every length as it was, so Check has to
  // notice altered content and not a file cut short.
  damaged[damaged.find("vvvvvvvvvvvv") + 2] = 'w';
  tree_.Create("damaged", damaged);
  struct Case {
    const char* name;
    int status;
  };
  // Only a readable file that is not hashed gets kExitNotHashed; a missing file shares kExitError
  // with a damaged one.
  const Case kCases[] = {{"sound", kExitOk},
                         {"damaged", kExitError},
                         {"plain", kExitNotHashed},
                         {"missing", kExitError}};
  for (const Case& c : kCases) {
    CapturedConsole console;
    EXPECT_EQ(Check(In(console), Name{c.name}), c.status) << c.name << console.err;
  }
}

TEST_F(CommandsTest, KeysStopsAtAClosedPipeAndReportsAnyOtherFailedWrite) {
  std::map<std::string, std::string> records;
  // The keys with their line feeds come to 168890 bytes, so that a write is already tried, and
  // fails, while Keys runs and ok() is false before Finish.
  for (int i = 0; i < 20000; ++i) records["key" + std::to_string(i)] = "v";
  tree_.CreateHashedFile("F", records);
  struct Case {
    const char* name;
    int error;
    int status;
    const char* err;
  };
  // A closed pipe means the reader has seen enough, so it ends quietly with success; any other
  // errno is reported and fails the command.
  const Case kCases[] = {
      {"closed pipe", EPIPE, kExitOk, ""},
      {"disk full", ENOSPC, kExitFailed, "zvx: cannot write the output: No space left on device\n"},
  };
  for (const Case& c : kCases) {
    CapturedConsole console;
    console.fail_writes_with = c.error;
    const int status = Keys(In(console), Name{"F"});
    EXPECT_FALSE(console.ok()) << c.name;
    // Finish turns the command's own status into the final one, taking failed writes into account.
    EXPECT_EQ(console.Finish(status), c.status) << c.name;
    EXPECT_EQ(console.err, c.err) << c.name;
  }
}

TEST_F(CommandsTest, TerminalOutputShowsControlsEscaped) {
  // Holds ESC, a lone 0x9B, the same control as the UTF-8 pair C2 9B, and a printable é. On a
  // terminal a control shows as ^ and the byte plus 0x40, so 0x1B becomes ^[, and a high byte gets
  // M- and is shown less 0x80, so 0xC2 becomes M-B. The é stays as it is.
  const std::string key =
      "a\x1b[2J\x9b"
      "b\xc2\x9b"
      "c\xc3\xa9";
  tree_.CreateHashedFile("F", {{key,
                                "one\x1b"
                                "\xfe"
                                "two\x07"}});
  // The same commands go to both consoles; only the terminal one escapes, while a pipe must
  // receive the exact bytes. The mark in the record becomes a line feed on both.
  CapturedConsole terminal(true), pipe(false);
  for (CapturedConsole* console : {&terminal, &pipe}) {
    EXPECT_EQ(Keys(In(*console), Name{"F"}), kExitOk);
    EXPECT_EQ(Read(In(*console), Name{"F"}, key, false), kExitOk);
    // The key that is not found comes back in the error message, so that text needs the same
    // escaping.
    EXPECT_EQ(Read(In(*console), Name{"F"}, "no\x1b", false), kExitError);
    console->Flush();
  }
  EXPECT_EQ(terminal.out, "a^[[2JM-^[bM-BM-^[c\xc3\xa9\none^[\ntwo^G\n");
  EXPECT_EQ(terminal.err, "zvx: no record 'no^[' in " + tree_.Path("F") + "\n");
  EXPECT_EQ(pipe.out, key + "\none\x1b\ntwo\x07\n");
  EXPECT_EQ(pipe.err, "zvx: no record 'no\x1b' in " + tree_.Path("F") + "\n");
}

// Endless input (a device, a pipe that is never closed) stops at the byte
// past the limit with one line, and nothing is written; input of exactly
// the limit makes a record.
TEST_F(CommandsTest, WriteAndImportStopAtTheRecordLimit) {
  constexpr uint64_t kLimit = 1000;
  tree_.CreateHashedFile("F", {{"k", "v"}});
  const std::string before = ReadFile(tree_.Path("F"));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The pipe's writer goes on until the read end is closed.
  std::thread feeder([fd = fds[1]] {
    // Writing to a pipe with no reader raises SIGPIPE, which by default ends the whole process.
    // Blocked in this thread, it lets write return -1 instead, and that ends the loop.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const std::string block(4096, 'p');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  });
  // Gives the pipe's read end a path, as Write takes its input by name.
  const std::string pipe_path = "/dev/fd/" + std::to_string(fds[0]);
  tree_.Create("in/a", "small");
  // The folder also holds a record that would fit, yet one file over the limit must keep the whole
  // import from storing anything.
  tree_.Create("in/big", std::string(kLimit + 2, 'b'));
  struct Case {
    const char* name;
    std::function<int(const Context&)> run;
    std::string err;
  };
  const Case kCases[] = {
      {"device, text",
       [](const Context& c) { return Write(c, Name{"F"}, "z", "/dev/zero", false); },
       "zvx: /dev/zero holds more than a record can hold (1000 bytes); nothing written\n"},
      {"device, raw", [](const Context& c) { return Write(c, Name{"F"}, "z", "/dev/zero", true); },
       "zvx: /dev/zero holds more than a record can hold (1000 bytes); nothing written\n"},
      {"pipe", [&](const Context& c) { return Write(c, Name{"F"}, "p", pipe_path, true); },
       "zvx: " + pipe_path + " holds more than a record can hold (1000 bytes); nothing written\n"},
      {"import", [&](const Context& c) { return Import(c, Name{"F"}, tree_.Path("in")); },
       "zvx: " + tree_.Path("in") +
           "/big holds more than a record can hold (1000 bytes); nothing imported\n"},
  };
  for (const Case& k : kCases) {
    CapturedConsole console;
    Context c = In(console);
    c.record_limit = kLimit;
    EXPECT_EQ(k.run(c), kExitError) << k.name;
    EXPECT_EQ(console.err, k.err) << k.name;
  }
  // This must come before the join: while a read end is open the feeder blocks on a full pipe and
  // would never finish.
  close(fds[0]);
  feeder.join();
  // Compares the whole file, so none of the refused commands may have changed a single byte.
  EXPECT_EQ(ReadFile(tree_.Path("F")), before);

  tree_.Create("exact", std::string(kLimit, 'e'));
  // Has 1001 bytes. Read as text, it loses its final line feed and fits the limit of 1000; read
  // raw, it keeps it and is one byte over.
  tree_.Create("exact-line", std::string(kLimit, 'e') + "\n");
  CapturedConsole console;
  Context c = In(console);
  c.record_limit = kLimit;
  EXPECT_EQ(Write(c, Name{"F"}, "raw", tree_.Path("exact"), true), kExitOk) << console.err;
  EXPECT_EQ(Write(c, Name{"F"}, "text", tree_.Path("exact-line"), false), kExitOk) << console.err;
  EXPECT_EQ(Write(c, Name{"F"}, "over", tree_.Path("exact-line"), true), kExitError);
}

TEST_F(CommandsTest, CommandLineRunsInProcess) {
  CapturedConsole console;
  const Context c = In(console);
  EXPECT_EQ(RunCommandLine(c, {"create", "--modulo", "4", "G"}), kExitOk) << console.err;
  // Creating G also makes its dictionary, which the stat --dict call below then reads.
  EXPECT_TRUE(std::filesystem::exists(tree_.Path("G.dict")));
  EXPECT_EQ(RunCommandLine(c, {"stat", "--help"}), kExitOk);
  EXPECT_EQ(RunCommandLine(c, {"stat", "--dict", "G"}), kExitOk);
  console.Flush();
  // Both stat calls wrote to the same output, so each is looked for as a part of it.
  EXPECT_NE(console.out.find("usage: zvx stat [--dict] NAME\n"), std::string::npos);
  EXPECT_NE(console.out.find("file: " + tree_.Path("G.dict") + "\n"), std::string::npos);
  EXPECT_EQ(console.err, "");
}

}  // namespace
}  // namespace zvx
