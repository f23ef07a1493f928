// Keyboard input through the real host, and the settings it passes to the
// file services (ZOVIX_SELECT_LIST, ZOVIX_FILEPATH).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/os_calls.h"
#include "host/run.h"
#include "tests/support/command_runner.h"
#include "tests/support/scratch_file.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

// Reads lines until "" and returns them.
std::vector<std::string> ReadAll(zovix::Host& host) {
  std::vector<std::string> lines;
  // At most ten calls, so a host that never gives an empty line fails the comparison instead of
  // hanging the test. The longest case needs five: four lines and the empty one.
  for (int guard = 0; guard < 10; ++guard) {
    zovix::DynArray line;
    host.InputLine(line);
    // An empty line and the end of the input look alike here. For "one\n\ntwo\n" the second call
    // stops the loop and "two" is never asked for.
    if (line.empty()) break;
    lines.push_back(line.str());
  }
  return lines;
}

TEST(Keyboard, LinesWithoutLineEndsThenEmptyAtTheEnd) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  // Only the line feed ends a line and is dropped; a carriage return before it stays part of the
  // line. In the long case the block edge at byte 65,536 falls among the b's (bytes 40,001 to
  // 80,000) and the one at 131,072 among the c's, so two lines have to be joined from two blocks.
  const Case kCases[] = {
      {"lines", "hello\nworld\n", {"hello", "world"}},
      {"last line without a line feed", "hello\nworld", {"hello", "world"}},
      {"no input", "", {}},
      {"an empty line ends the list", "one\n\ntwo\n", {"one"}},
      {"bytes as they are", "a\tb\xFE\r\n", {"a\tb\xFE\r"}},
      // Input is read in blocks of 64 KiB: lines across their edges.
      {"long lines across the reads",
       std::string(40'000, 'a') + "\n" + std::string(40'000, 'b') + "\n" +
           std::string(70'000, 'c') + "\n" + std::string(10, 'd'),
       {std::string(40'000, 'a'), std::string(40'000, 'b'), std::string(70'000, 'c'),
        std::string(10, 'd')}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> got;
    RunBody([&](zovix::Host& host) { got = ReadAll(host); }, RunOptions().Input(c.input));
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST(Keyboard, EndOfInputKeepsGivingEmptyLines) {
  RunBody(
      [](zovix::Host& host) {
        // The variable starts with text in it, so the first call has to replace the old content,
        // not add to it.
        zovix::DynArray line = "unchanged?";
        host.InputLine(line);
        EXPECT_EQ(line.view(), "x");
        // The end of input is a lasting state: the first of these calls must clear the "x" left
        // from before, and the later ones must neither fail nor bring it back.
        for (int i = 0; i < 3; ++i) {
          host.InputLine(line);
          EXPECT_EQ(line.view(), "");
        }
      },
      RunOptions().Input("x\n"));
}

// Records what standard output held each time standard input was read.
class ReadWatcher : public zovix::ForwardingOsCalls {
 public:
  // The snapshot is taken before the read is passed on, so it shows what had reached the file by
  // the time the host would wait for input. Reads of other descriptors are passed on unrecorded.
  ssize_t Read(int fd, void* buffer, size_t count) override {
    if (fd == in_fd) seen.push_back(ReadFile(out_path));
    return ForwardingOsCalls::Read(fd, buffer, count);
  }
  // No open descriptor is -1, so nothing is recorded until the test sets this to the host's input.
  int in_fd = -1;
  std::string out_path;
  std::vector<std::string> seen;
};

// Standard output is a regular file here, so the watcher can read it by its path in the middle of
// the run. The test calls RunHosted itself because it needs its own descriptors and its own
// OsCalls layer.
TEST(Keyboard, OutputIsFlushedBeforeEachRead) {
  TempTree tree;
  const std::string out_path = tree.Create("out", "");
  ScratchFile in("a\nb\n");
  const int out = open(out_path.c_str(), O_WRONLY);
  ASSERT_GE(out, 0);
  ReadWatcher watcher;
  watcher.in_fd = in.fd();
  watcher.out_path = out_path;
  zovix::HostStreams streams;
  streams.in_fd = in.fd();
  // Both output streams share one descriptor, so an unexpected error message would also break the
  // comparison of the whole file at the end.
  streams.out_fd = streams.err_fd = out;
  streams.in_tty = streams.out_tty = zovix::HostStreams::Tty::kNo;
  HostBody body = [](zovix::Host& host) {
    zovix::DynArray line;
    host.PrintText("String:");
    host.InputLine(line);
    host.PrintLine(line.view());
    host.PrintText("String:");
    host.InputLine(line);
  };
  // This points at a local variable, so it must be set before RunHosted and cleared once the run
  // is over.
  CurrentBody() = &body;
  zovix::RunHosted(&BodyEntry, {"trawl"}, {}, streams, &watcher);
  CurrentBody() = nullptr;
  close(out);
  // Calling front() on an empty vector is undefined, so the test has to stop here if no read was
  // seen.
  ASSERT_FALSE(watcher.seen.empty());
  // Only the first read is checked. The input is four bytes, so one read can bring both lines and
  // the second InputLine may need none.
  EXPECT_EQ(watcher.seen.front(), "String:");
  // The second line, "b", is read but not printed. The last prompt has no line end and must still
  // be written out when the run ends.
  EXPECT_EQ(ReadFile(out_path), "String:a\nString:");
}

TEST(HostSettings, SelectListAndFilePathReachTheFileServices) {
  TempTree tree;
  const std::string list = tree.Create("keys", "K1\nK2\n");
  tree.Create("folder/notes/readme", "text\n");
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* active;
    int opened;  // OpenFile of the bare name "notes", from the tree's root
  };
  // The path in the second case splits into "/nonexistent", the current folder and the tree's
  // "folder". "notes" is found only in the third, so a folder that does not exist must not end the
  // search.
  const Case kCases[] = {
      {"nothing set", {}, "0", zovix::kOutcomeFailed},
      {"select list and file path",
       {{"ZOVIX_SELECT_LIST", list}, {"ZOVIX_FILEPATH", "/nonexistent::" + tree.Path("folder")}},
       "1",
       zovix::kOutcomeOk},
  };
  for (const Case& c : kCases) {
    std::string active;
    std::vector<std::string> keys;
    int opened = -1;
    RunBody(
        [&](zovix::Host& host) {
          active = host.SystemItem(zovix::kItemSelectListActive).str();
          // The list is read only when the host says one is active; otherwise keys stays empty, as
          // the check below expects.
          if (active == "1") {
            const zovix::ListHandle l = host.SelectDefault();
            zovix::DynArray key;
            while (host.ReadNext(l, key) != 0) keys.push_back(key.str());
          }
          zovix::FileHandle file = 0;
          opened = host.OpenFile("", "notes", file);
        },
        WithEnv(c.environment));
    EXPECT_EQ(active, c.active) << c.name;
    // The expected keys follow the value the host gave, not the case. A wrong value is already
    // reported by the check before this one.
    EXPECT_EQ(keys,
              (active == "1" ? std::vector<std::string>{"K1", "K2"} : std::vector<std::string>{}))
        << c.name;
    EXPECT_EQ(opened, c.opened) << c.name;
  }
}

}  // namespace
}  // namespace trawl::testing
