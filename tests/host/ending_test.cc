// The ending services, standard error and the stream ordering, through the
// real host with captured output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/os_calls.h"
#include "host/run.h"
#include "tests/support/command_runner.h"
#include "tests/support/scratch_file.h"

namespace trawl::testing {
namespace {

// Bodies run as whole commands through RunBody or RunHosted, and the tests compare the captured
// output, error text and exit status with exact expectations. Table-driven tests stream the row's
// name into their assertions, so a failure names its row. Flags captured by reference tell whether
// the body got past a point where the run should have ended; they can be read afterwards because
// the run is over when the runner returns. The last test runs no body and works on the process
// environment instead.
TEST(Endings, StatusAndMessage) {
  struct Case {
    const char* name;
    HostBody end;
    int status;
    const char* err;
  };
  const Case kCases[] = {
      {"StopRun", [](zovix::Host& h) { h.StopRun(); }, 0, ""},
      {"ExitRun 0", [](zovix::Host& h) { h.ExitRun(0); }, 0, ""},
      {"ExitRun 5", [](zovix::Host& h) { h.ExitRun(5); }, 5, ""},
      {"message 201 names the file",
       [](zovix::Host& h) { h.StopWithMessage(zovix::kMessageCannotOpenFile, "CUSTOMERS"); }, 2,
       "trawl: cannot open file 'CUSTOMERS'\n"},
      {"nesting limit", [](zovix::Host& h) { h.StopAtNestingLimit(); }, 2,
       "trawl: stopped: too many nested calls (directory tree too deep?)\n"},
      {"a command that returns", [](zovix::Host&) {}, 0, ""},
  };
  for (const Case& c : kCases) {
    bool after_end = false;
    const RunOutput run = RunBody([&](zovix::Host& host) {
      host.PrintLine("before");
      c.end(host);
      after_end = true;
    });
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.out, "before\n") << c.name << ": output flushed at the end";
    // Only the row whose end does nothing may get past c.end. The row is picked by its name, so
    // renaming it there means renaming it here; std::string makes this a comparison of text, not
    // of pointers.
    EXPECT_EQ(after_end, std::string(c.name) == "a command that returns") << c.name;
  }
}

// Both streams go to one file, so the file shows the order of the writes. If output lines waited
// in a buffer while error text went straight out, "Error: two" would come before "one".
TEST(StandardError, LinesKeepTheirPlaceAmongOutputLines) {
  const RunOutput run = RunBody(
      [](zovix::Host& host) {
        host.PrintLine("one");
        host.WriteErrorStream("%s\n", {"Error: two"});
        // No line end here, so the error report has to continue this same line: "three four: No
        // such file or directory".
        host.PrintText("three ");
        host.SetOsErrorCode(ENOENT);
        host.ReportOsError("four");
        host.PrintLine("five");
        host.StopWithMessage(zovix::kMessageCannotOpenFile, "six");
      },
      RunOptions().Merged());
  EXPECT_EQ(run.out,
            "one\nError: two\nthree four: No such file or directory\nfive\n"
            "trawl: cannot open file 'six'\n");
  EXPECT_EQ(run.status, 2);
}

TEST(StandardError, FormatCodes) {
  struct Case {
    const char* name;
    const char* format;
    std::initializer_list<std::string_view> args;
    std::string err;
  };
  // Arguments are text even for %d, and %% prints one percent sign. The last row gives explicit
  // lengths, 3 bytes in and 4 out with the line end, because a plain literal would be cut at its
  // zero byte.
  const Case kCases[] = {
      {"text and number", "%s is %d%%\n", {"load", "75"}, "load is 75%\n"},
      {"missing argument is empty", "[%s|%s]\n", {"a"}, "[a|]\n"},
      {"other codes stay", "%x %\n", {}, "%x %\n"},
      {"bytes as they are", "%s\n", {std::string_view("k\0\xFE", 3)}, std::string("k\0\xFE\n", 4)},
  };
  for (const Case& c : kCases) {
    const RunOutput run =
        RunBody([&](zovix::Host& host) { host.WriteErrorStream(c.format, c.args); });
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST(OutputFailure, WriteErrorEndsTheRunWithOneLineAndStatusTwo) {
  struct Case {
    const char* name;
    int lines;  // lines printed before the command tries to end itself
    bool end_with_exit;
  };
  const Case kCases[] = {
      {"failure at the final flush", 3, false},
      {"failure while the command prints", 100000, false},
      {"ExitRun 0 cannot hide it", 3, true},
  };
  for (const Case& c : kCases) {
    bool finished = false;
    RunOptions options;
    // The errno chosen here decides the end of the expected message: ENOSPC reads "No space left
    // on device".
    options.fail_out_writes = ENOSPC;
    const RunOutput run = RunBody(
        [&](zovix::Host& host) {
          for (int i = 0; i < c.lines; ++i) host.PrintLine("a line of the report");
          finished = true;
          if (c.end_with_exit) host.ExitRun(0);
        },
        options);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.err, "trawl: cannot write to standard output: No space left on device\n")
        << c.name;
    // Three short lines fit in the buffer, so the body finishes and the failure shows only at the
    // flush. 100000 lines of 21 bytes are about 2.1 MB, so a write fails while the body still
    // prints. The 10000 merely separates these two sizes.
    EXPECT_EQ(finished, c.lines < 10000) << c.name << ": a large report stops at the failure";
  }
}

TEST(OutputFailure, ClosedPipeEndsQuietly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no reader left, a write to the pipe fails with EPIPE, but only while SIGPIPE is ignored;
  // its default action would kill the test process.
  close(fds[0]);
  ScratchFile in, err;
  zovix::HostStreams streams;
  streams.in_fd = in.fd();
  streams.out_fd = fds[1];
  streams.err_fd = err.fd();
  streams.in_tty = streams.out_tty = zovix::HostStreams::Tty::kNo;
  bool finished = false;
  HostBody body = [&](zovix::Host& host) {
    for (int i = 0; i < 100000; ++i) host.PrintLine("a line of the report");
    finished = true;
  };
  // BodyEntry is a plain function and cannot capture, so it finds the body through this pointer.
  // It must be set before RunHosted and cleared before body goes out of scope.
  CurrentBody() = &body;
  const int status = zovix::RunHosted(&BodyEntry, {"trawl"}, {}, streams).status;
  CurrentBody() = nullptr;
  close(fds[1]);
  // Unlike a full disk, a reader that went away is no error: status 0 and no message, though the
  // body was stopped early.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err.Contents(), "");
  EXPECT_FALSE(finished);
}

// SIGPIPE is ignored for the run and given back after it, through the
// run's calls; when they refuse, the run still ends as usual.
TEST(OutputFailure, SigpipeIsIgnoredForTheRunThroughTheCalls) {
  // Records each handler the run asks for, then either passes the call on or refuses it with
  // EINVAL.
  class Signals : public zovix::ForwardingOsCalls {
   public:
    explicit Signals(bool refuse) : refuse_(refuse) {}
    int SignalAction(int signal_number, const struct sigaction* action,
                     struct sigaction* previous) override {
      // A null action only queries the current handler, so it is not recorded. Recording comes
      // before the refusal, so refused attempts are seen too.
      if (action != nullptr) set.push_back({signal_number, action->sa_handler});
      if (refuse_) {
        errno = EINVAL;
        return -1;
      }
      return ForwardingOsCalls::SignalAction(signal_number, action, previous);
    }
    std::vector<std::pair<int, void (*)(int)>> set;

   private:
    bool refuse_;
  };
  struct sigaction before {};
  // The null action reads the handler without changing it, giving the value that must be back
  // after each run.
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  for (const bool refuse : {false, true}) {
    Signals calls(refuse);
    RunOptions options;
    options.os = &calls;
    const RunOutput run = RunBody([](zovix::Host& host) { host.PrintLine("line"); }, options);
    EXPECT_EQ(run.status, 0) << refuse;
    EXPECT_EQ(run.out, "line\n") << refuse;
    ASSERT_FALSE(calls.set.empty()) << refuse;
    EXPECT_EQ(calls.set.front(), std::make_pair(SIGPIPE, SIG_IGN)) << refuse;
    // Restoring is expected as the last call only when ignoring the signal succeeded; after a
    // refusal there is nothing to give back.
    if (!refuse) {
      EXPECT_EQ(calls.set.back(), std::make_pair(SIGPIPE, before.sa_handler));
    }
    // Asks the system itself, since the recorded calls alone would not prove that the handler is
    // back.
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << refuse;
  }
}

TEST(SharedBlocks, SameNameSameSlots) {
  RunBody([](zovix::Host& host) {
    zovix::DynArray* first = host.AttachBlock("ZOVIX_dUtil", 100);
    first[99] = "kept";
    zovix::DynArray* again = host.AttachBlock("ZOVIX_dUtil", 100);
    zovix::DynArray* other = host.AttachBlock("OTHER", 100);
    // Equal pointers mean shared storage, not a copy, which is why the text written to slot 99,
    // the last of 100, is visible through again.
    EXPECT_EQ(first, again);
    EXPECT_EQ(again[99].view(), "kept");
    EXPECT_NE(other, first);
    EXPECT_EQ(other[99].view(), "");
  });
}

TEST(SystemItems, WordsTitleAndSelectList) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* title;
  };
  // A title that is set but empty is kept as empty; only an unset variable brings the default.
  const Case kCases[] = {
      {"default title", {}, "- Zovix text search"},
      {"ZOVIX_TITLE", {{"ZOVIX_TITLE", "Sales ledger"}}, "Sales ledger"},
      {"empty ZOVIX_TITLE", {{"ZOVIX_TITLE", ""}}, ""},
  };
  for (const Case& c : kCases) {
    RunBody(
        [&](zovix::Host& host) {
          EXPECT_EQ(host.SystemItem(zovix::kItemTitle).view(), c.title) << c.name;
          // The four words are joined by the byte FE. The last word is empty, so the text ends
          // with a separator, and the words can still be counted.
          EXPECT_EQ(host.SystemItem(zovix::kItemCommandWords).view(),
                    "trawl\xFE-c\xFEtwo words\xFE")
              << c.name;
          EXPECT_EQ(host.SystemItem(zovix::kItemSelectListActive).view(), "0") << c.name;
          EXPECT_EQ(host.SystemItem(7).view(), "") << c.name << ": unknown item";
        },
        WithEnv(c.environment), {"trawl", "-c", "two words", ""});
  }
}

TEST(Settings, FromEnvironmentReadsTheHostVariables) {
  setenv("ZOVIX_TITLE", "from the environment", 1);
  // The shared prefix is not enough: a name the host does not know must stay out of the settings.
  setenv("ZOVIX_UNRELATED_SETTING", "x", 1);
  unsetenv("ZOVIX_PRINTER");
  const zovix::HostSettings settings = zovix::HostSettings::FromEnvironment();
  // setenv changes the whole process, so the variables are removed before the assertions; the
  // settings must hold their own copies by then.
  unsetenv("ZOVIX_TITLE");
  unsetenv("ZOVIX_UNRELATED_SETTING");
  EXPECT_EQ(settings.environment.at("ZOVIX_TITLE"), "from the environment");
  EXPECT_EQ(settings.environment.count("ZOVIX_UNRELATED_SETTING"), 0u);
  EXPECT_EQ(settings.environment.count("ZOVIX_PRINTER"), 0u);
}

}  // namespace
}  // namespace trawl::testing
