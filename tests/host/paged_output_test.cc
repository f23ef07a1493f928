// Paged output through the real host: headings, page breaks, printer pages
// and print-job hand-over, with standard output captured in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/os_calls.h"
#include "host/run.h"
#include "tests/support/command_runner.h"
#include "tests/support/scratch_file.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

// 2023-11-14 22:13:20 UTC.
const std::map<std::string, std::string> kFixedClock = {{"SOURCE_DATE_EPOCH", "1700000000"}};

// The fixed clock makes the time and date codes predictable, and without LINES the heading comes
// out once, on one endless page. The "x" row printed after it shows that the heading ended with
// exactly one line end.
TEST(Heading, CodesExpand) {
  struct Case {
    const char* name;
    const char* heading;
    const char* expanded;
  };
  // Single quotes switch between plain text and code letters. In "Page 'P'" the space before the
  // quote stays and the number is set right in four columns, so "Page " and "   1" give "Page
  // 1". An 'L' at the very end adds no second line end, since the heading closes its row anyway.
  const Case kCases[] = {
      {"time and date", "'T'", "22:13:20  14 Nov 2023\n"},
      {"date", "On 'D'", "On 14 Nov 2023\n"},
      {"page number in four columns", "Page 'P'", "Page    1\n"},
      {"line end inside", "A'L'B", "A\nB\n"},
      {"final line end not doubled", "X 'PL'", "X    1\n"},
      {"two quotes are one quote", "It''s", "It's\n"},
      {"no-pause code shows nothing", "'N'Y", "Y\n"},
      {"letters share quotes", "'DL'Z", "14 Nov 2023\nZ\n"},
      {"letter without meaning", "'Q'Z", "Z\n"},
      {"open quote runs to the end", "A'P", "A   1\n"},
      {"trawl's own heading", "trawl  'T' Page 'PL'", "trawl  22:13:20  14 Nov 2023 Page    1\n"},
  };
  for (const Case& c : kCases) {
    const RunOutput run = RunBody(
        [&](zovix::Host& host) {
          host.SetHeading(c.heading);
          host.PrintLine("x");
        },
        WithEnv(kFixedClock));
    EXPECT_EQ(run.out, std::string(c.expanded) + "x\n") << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

// Prints n lines "1".."n" under a heading.
HostBody Lines(std::string heading, int n) {
  // The heading and n are captured by value because the body runs after Lines has returned.
  return [heading, n](zovix::Host& host) {
    // An empty heading means SetHeading is not called at all, which is how the "no heading" case
    // is reached.
    if (!heading.empty()) host.SetHeading(heading);
    for (int i = 1; i <= n; ++i) host.PrintLine(std::to_string(i));
  };
}

// LINES counts the heading's rows too, so the lines that fit on a page are LINES less the rows of
// the heading, but at least one.
TEST(Paging, PageBreaksByDepth) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string heading;
    int lines;
    const char* out;
  };
  // With LINES=3 and a one-row heading two lines fit, so five lines split 2, 2, 1 over three
  // pages. With LINES=4 and a two-row heading two fit again. With LINES=1 the heading alone uses
  // up the page, yet one line still follows it; otherwise no page would ever take a line.
  const Case kCases[] = {
      {"LINES=3: heading and two lines a page",
       {{"LINES", "3"}},
       "H'P'",
       5,
       "H   1\n1\n2\nH   2\n3\n4\nH   3\n5\n"},
      {"two-row heading", {{"LINES", "4"}}, "A'L'B'P'", 3, "A\nB   1\n1\n2\nA\nB   2\n3\n"},
      {"no LINES and no terminal: one endless page", {}, "H", 4, "H\n1\n2\n3\n4\n"},
      {"LINES not a number", {{"LINES", "x3"}}, "H", 3, "H\n1\n2\n3\n"},
      {"heading taller than the page still leaves a line a page",
       {{"LINES", "1"}},
       "H'P'",
       2,
       "H   1\n1\nH   2\n2\n"},
      {"no heading: nothing between pages", {{"LINES", "2"}}, "", 3, "1\n2\n3\n"},
  };
  for (const Case& c : kCases) {
    const RunOutput run = RunBody(Lines(c.heading, c.lines), WithEnv(c.environment));
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

// Pages are measured in the rows the screen shows: a line feed inside a
// printed line ends a row, a line wider than the page wraps onto more, and
// a line that does not fit on what is left of the page starts the next.
TEST(Paging, RowsAreCountedAsTheScreenShowsThem) {
  // Three bytes in UTF-8 but two columns on the screen. Five of them fill a ten-column row exactly
  // and six need a second row, so counting bytes or characters would give other page breaks.
  const std::string kWide = "\xE4\xB8\xAD";  // two columns
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    bool out_tty;
    std::vector<std::string> lines;
    std::string out;
  };
  // The heading "H" takes one of the four rows, which leaves three for lines in the cases that use
  // this size.
  const std::map<std::string, std::string> k4x10 = {{"LINES", "4"}, {"COLUMNS", "10"}};
  // Rows are a line's columns divided by the width, rounded up. 22 characters need three rows at
  // width 10; after "a" two are left, so the line moves to a new page whole. 45 need five, more
  // than a page has, so the line gets its own page and "b" starts another. A tab runs to column 8,
  // so "\tabc" is 11 columns and two rows. Six control bytes shown as ^A to ^F are 12 columns,
  // also two rows.
  const Case kCases[] = {
      {"a line feed inside a line is a second row",
       k4x10,
       false,
       {"1\nx", "2\ny"},
       "H\n1\nx\nH\n2\ny\n"},
      {"a line feed inside escaped text makes none",
       k4x10,
       true,
       {"1\nx", "2\ny", "3", "4"},
       "H\n1^Jx\n2^Jy\n3\nH\n4\n"},
      {"a line of the page's width is one row",
       k4x10,
       false,
       {"0123456789", "a", "b", "c"},
       "H\n0123456789\na\nb\nH\nc\n"},
      {"one column more wraps",
       k4x10,
       false,
       {"0123456789x", "a", "b"},
       "H\n0123456789x\na\nH\nb\n"},
      {"a line that does not fit moves to the next page",
       k4x10,
       false,
       {"a", "0123456789012345678901"},
       "H\na\nH\n0123456789012345678901\n"},
      {"taller than a page: alone on one",
       k4x10,
       false,
       {"a", std::string(45, 'x'), "b"},
       "H\na\nH\n" + std::string(45, 'x') + "\nH\nb\n"},
      {"wide characters by columns",
       k4x10,
       false,
       {kWide + kWide + kWide + kWide + kWide, kWide + kWide + kWide + kWide + kWide + kWide, "c"},
       "H\n" + kWide + kWide + kWide + kWide + kWide + "\n" + kWide + kWide + kWide + kWide +
           kWide + kWide + "\nH\nc\n"},
      {"a tab goes to the next stop", k4x10, false, {"\tabc", "a", "b"}, "H\n\tabc\na\nH\nb\n"},
      {"escaped control bytes take their shown columns",
       k4x10,
       true,
       {"\x01\x02\x03\x04\x05\x06", "a", "b"},
       "H\n^A^B^C^D^E^F\na\nH\nb\n"},
      {"no COLUMNS: 80",
       {{"LINES", "3"}},
       false,
       {std::string(80, 'x'), "a", std::string(81, 'y')},
       "H\n" + std::string(80, 'x') + "\na\nH\n" + std::string(81, 'y') + "\n"},
  };
  for (const Case& c : kCases) {
    RunOptions options = WithEnv(c.environment);
    // This decides whether control bytes are escaped. On a terminal a line feed inside a line
    // shows as ^J and costs two columns; in a file it goes out as it is and ends a row.
    options.out_is_terminal = c.out_tty;
    const RunOutput run = RunBody(
        [&](zovix::Host& host) {
          host.SetHeading("H");
          for (const std::string& line : c.lines) host.PrintLine(line);
        },
        options);
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

// 14 columns wrap onto two rows at width 10, so of four rows two remain for lines. Counted as one
// row, the heading would let a third line onto the first page.
TEST(Paging, AHeadingWiderThanThePageTakesTheRowsItWrapsOnto) {
  const RunOutput run =
      RunBody(Lines("HEADING-IS-14C", 4), WithEnv({{"LINES", "4"}, {"COLUMNS", "10"}}));
  EXPECT_EQ(run.out, "HEADING-IS-14C\n1\n2\nHEADING-IS-14C\n3\n4\n");
}

// The printer has its own depth and width and follows the same row count. At depth 4 the heading
// leaves three rows. The three lines take two rows each, the last because 12 columns wrap at width
// 10, so no two share a page.
TEST(Printer, PagesCountTheRowsOfLinesHoldingLineFeeds) {
  TempTree tree;
  const std::string job = tree.Path("job.txt");
  const RunOutput run = RunBody(
      [](zovix::Host& host) {
        host.SetPrinter(1);
        host.SetHeading("H");
        host.PrintLine("1\nx");
        host.PrintLine("2\ny");
        host.PrintLine(std::string(12, 'w'));
      },
      WithEnv({{"ZOVIX_PRINTER", "file:" + job},
               {"ZOVIX_PRINTER_DEPTH", "4"},
               {"ZOVIX_PRINTER_WIDTH", "10"}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(job), "H\n1\nx\n\fH\n2\ny\n\fH\n" + std::string(12, 'w') + "\n");
}

// The terminal's size as a test sets it, in place of TIOCGWINSZ.
class SizedTerminal : public zovix::ForwardingOsCalls {
 public:
  // The fields are read anew at every call, so a body can change them between two lines and the
  // next query sees the new size. The descriptor is ignored and the call reports success even when
  // a side is 0.
  int TerminalSize(int, struct winsize* size) override {
    size->ws_row = static_cast<unsigned short>(rows);
    size->ws_col = static_cast<unsigned short>(columns);
    return 0;
  }
  int rows = 4;
  int columns = 80;
};

// The window grows in the middle of page two. The page is neither restarted nor cut short: the
// rows already on it count towards the new depth.
TEST(Paging, AResizedWindowSetsThePagesFromTheNextRowOn) {
  SizedTerminal terminal;
  RunOptions options;
  options.out_is_terminal = true;
  // The host calls through this pointer during the run, so the terminal has to outlive RunBody.
  options.os = &terminal;
  const RunOutput run = RunBody(
      [&](zovix::Host& host) {
        host.SetHeading("H");
        for (int i = 1; i <= 4; ++i) host.PrintLine(std::to_string(i));
        // Taller and narrower: six rows of five columns.
        terminal.rows = 6;
        terminal.columns = 5;
        raise(SIGWINCH);
        for (int i = 5; i <= 9; ++i) host.PrintLine(std::to_string(i));
        host.PrintLine("0123456789");  // two rows of five columns
        for (const char* line : {"x", "y", "z"}) host.PrintLine(line);
      },
      options);
  // At four rows the first page holds 1 to 3. The second has "H" and "4" when the depth becomes
  // six, so 5 to 8 still fit. On the third the heading, "9", two rows of digits, "x" and "y" make
  // six, and "z" moves on.
  EXPECT_EQ(run.out, "H\n1\n2\n3\nH\n4\n5\n6\n7\n8\nH\n9\n0123456789\nx\ny\nH\nz\n");
  // Without a terminal nothing is followed, and SIGWINCH is left as it was.
  struct sigaction now {};
  // With a null new action sigaction changes nothing and just reports the current one. It is asked
  // after the run has ended, so it shows that no handler is left behind in the test process.
  sigaction(SIGWINCH, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// A terminal that stops reporting a side (0) keeps the pages it had.
TEST(Paging, AWindowThatReportsNoSizeKeepsThePages) {
  SizedTerminal terminal;
  RunOptions options;
  options.out_is_terminal = true;
  options.os = &terminal;
  const RunOutput run = RunBody(
      [&](zovix::Host& host) {
        host.SetHeading("H");
        host.PrintLine("1");
        // A size of 0 taken literally would leave no rows for lines and no columns to divide by.
        terminal.rows = 0;
        terminal.columns = 0;
        raise(SIGWINCH);
        host.PrintLine("2");
        host.PrintLine(std::string(81, 'x'));  // two rows of 80 columns
        host.PrintLine("3");
        host.PrintLine("4");
      },
      options);
  EXPECT_EQ(run.out, "H\n1\n2\nH\n" + std::string(81, 'x') + "\n3\nH\n4\n");
}

// PrintText leaves its row open, so "a", "b" and "c" end up on one row that PrintLine closes.
// Three rows come out although LINES is 2, because without a heading there are no page breaks.
TEST(Paging, TextRowsAndBlankLines) {
  const RunOutput run = RunBody(
      [](zovix::Host& host) {
        host.PrintText("a");
        host.PrintText("b");
        host.PrintLine("c");
        host.PrintBlank();
        host.TerminalLine("t");
      },
      WithEnv({{"LINES", "2"}}));
  EXPECT_EQ(run.out, "abc\n\nt\n");
}

TEST(Paging, HeadingAfterAPromptStartsPageOneOnItsOwnRow) {
  // Input that is not a terminal echoes nothing: the prompt's row is still
  // open when the heading comes.
  const RunOutput run = RunBody(
      [](zovix::Host& host) {
        zovix::DynArray line;
        host.PrintText("String:");
        host.InputLine(line);
        // The heading has to close the prompt's open row first, or it would stand behind
        // "String:". That is where the first line end in the expected output comes from, as the
        // typed word is not echoed.
        host.SetHeading("H 'P'");
        host.PrintLine(line.view());
      },
      WithEnv({{"LINES", "5"}}).Input("word\n"));
  EXPECT_EQ(run.out, "String:\nH    1\nword\n");
}

// At depth 3 each page takes the heading and two lines. The form feed stands in front of every
// page but the first, and none follows the last one.
TEST(Printer, PagesWithFormFeedsGoToTheFileDestination) {
  TempTree tree;
  const std::string job = tree.Path("job.txt");
  const RunOutput run = RunBody(
      [](zovix::Host& host) {
        host.SetPrinter(1);
        host.SetHeading("H'P'");
        for (int i = 1; i <= 5; ++i) host.PrintLine(std::to_string(i));
        // TerminalLine goes to standard output even while the printer is on, so this text must be
        // missing from the job.
        host.TerminalLine("on the terminal");
      },
      WithEnv({{"ZOVIX_PRINTER", "file:" + job}, {"ZOVIX_PRINTER_DEPTH", "3"}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "on the terminal\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(job), "H   1\n1\n2\n\fH   2\n3\n4\n\fH   3\n5\n");
}

// A FIFO that is read, but more slowly than the job is written, gets the
// whole job: the open does not wait, the writes do.
TEST(Printer, AFifoReadSlowlyGetsTheWholeJob) {
  TempTree tree;
  const std::string fifo = tree.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer that does not exist yet. The reader must
  // be there before the job starts, as a FIFO that nobody reads is refused at once.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string received;
  std::thread drain([&] {
    // The job fills the pipe before anything is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int flags = fcntl(reader, F_GETFL);
    // From here on reads wait for data; with the flag left on, the loop would spin on EAGAIN
    // whenever the pipe is empty.
    fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[4096];
    // A read of 0 means that no writer holds the FIFO open any more, which ends the loop after the
    // job. Interrupted reads are repeated, and other errors give up.
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) != 0;) {
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
  });
  // One body serves both destinations, so the plain file written later is the reference for what
  // the FIFO delivered.
  const auto print = [](const std::string& destination) {
    return RunBody(
        [&](zovix::Host& host) {
          host.SetPrinter(1);
          // The numbers take 10,890 bytes in all and the x's and line ends 300,000, far more than
          // the 64 KiB a Linux pipe holds by default. The writer therefore has to wait for the
          // reader.
          for (int i = 0; i < 3000; ++i) host.PrintLine(std::to_string(i) + std::string(99, 'x'));
        },
        WithEnv({{"ZOVIX_PRINTER", destination}}));
  };
  const RunOutput run = print("file:" + fifo);
  // The join comes before any look at `received`, which the thread is still filling, and before
  // the close, which would take the descriptor away from it.
  drain.join();
  close(reader);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(print("file:" + tree.Path("job.txt")).status, 0);
  EXPECT_GT(received.size(), 300'000u);
  // The comparison sits inside EXPECT_TRUE so that a mismatch prints the size received and not two
  // texts of 300 KB.
  EXPECT_TRUE(received == ReadFile(tree.Path("job.txt"))) << received.size();
}

// Each pass is a run of its own, so the second job meets the file the first one left. Opening it
// with truncation would lose "before" and "one".
TEST(Printer, FileDestinationAppendsEachJob) {
  TempTree tree;
  const std::string job = tree.Create("job.txt", "before\n");
  for (const char* text : {"one", "two"}) {
    const RunOutput run = RunBody(
        [text](zovix::Host& host) {
          host.SetPrinter(1);
          host.PrintLine(text);
        },
        WithEnv({{"ZOVIX_PRINTER", "file:" + job}}));
    EXPECT_EQ(run.status, 0) << text;
  }
  EXPECT_EQ(ReadFile(job), "before\none\ntwo\n");
}

// Switching the printer on is not enough to start a job: the destination file must not be created
// until something is printed.
TEST(Printer, NoJobWithoutPrinterOutput) {
  TempTree tree;
  const std::string job = tree.Path("job.txt");
  const RunOutput run = RunBody([](zovix::Host& host) { host.SetPrinter(1); },
                                WithEnv({{"ZOVIX_PRINTER", "file:" + job}}));
  EXPECT_EQ(run.status, 1);  // nothing printed
  struct stat st {};
  EXPECT_NE(stat(job.c_str(), &st), 0) << "no job, no file";
}

TEST(Printer, CommandDestinationReceivesTheJob) {
  TempTree tree;
  const std::string got = tree.Path("got.txt");
  // Merged output shows the order of the two streams. "report" must have left the host's buffer
  // before the print command runs, or "queued" could come out ahead of it.
  const RunOutput run = RunBody(
      [](zovix::Host& host) {
        host.PrintLine("report");
        host.SetPrinter(1);
        host.PrintLine("printed");
      },
      WithEnv({{"ZOVIX_PRINTER", "cat > '" + got + "'; echo queued"}}).Merged());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(got), "printed\n");
  // The print command's own output goes to standard error, after the report.
  EXPECT_EQ(run.out, "report\nqueued\n");
}

TEST(Printer, DefaultIsLpOnThePath) {
  TempTree tree;
  const std::string got = tree.Path("got.txt");
  const std::string lp =
      tree.Create("bin/lp", "#!/bin/sh\necho \"$@\" > '" + got + ".args'\ncat > '" + got + "'\n");
  // The script needs its execute permission to be run as a command.
  chmod(lp.c_str(), 0755);
  const RunOutput run = RunBody(
      [](zovix::Host& host) {
        host.SetPrinter(1);
        host.PrintLine("printed");
      },
      WithEnv({{"PATH", tree.Path("bin")}}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(got), "printed\n");
  EXPECT_EQ(ReadFile(got + ".args"), "-s\n");
}

// The path after "saved in " in an error line.
std::string SpoolPath(const std::string& err) {
  // Everything after the marker is taken as the path, so this relies on the path coming last in
  // the message; one closing line end is dropped.
  const std::string marker = "saved in ";
  const std::size_t at = err.find(marker);
  // Without the marker the result is empty, which fails the caller's check for the spool folder.
  if (at == std::string::npos) return "";
  std::string path = err.substr(at + marker.size());
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// The system refusing the print command's pipe or its process.
class FailingProcessCalls : public zovix::ForwardingOsCalls {
 public:
  // The flag picks the one call that fails: true refuses the pipe, false the process. The other
  // call is forwarded, so each failure is met alone.
  FailingProcessCalls(bool pipe, int code) : pipe_(pipe), code_(code) {}
  int Pipe(int fds[2], int flags) override {
    if (!pipe_) return ForwardingOsCalls::Pipe(fds, flags);
    // Failing as the system does, with errno set and -1 returned, lets the host build its message
    // from the code: EMFILE becomes "Too many open files".
    errno = code_;
    return -1;
  }
  pid_t Spawn(const char* path, char* const argv[], int in_fd, int out_fd, int err_fd) override {
    if (pipe_) return ForwardingOsCalls::Spawn(path, argv, in_fd, out_fd, err_fd);
    errno = code_;
    return -1;
  }

 private:
  bool pipe_;
  int code_;
};

// Whatever goes wrong with the destination, the job must survive: it is saved whole in a file
// under TMPDIR, and one error line gives both the reason and the path.
TEST(Printer, JobThatCannotBeHandedOverIsSpooled) {
  struct Case {
    const char* name;
    std::string destination;  // "" leaves ZOVIX_PRINTER unset
    // A destination that was set and failed gives 2. With none set and no lp found, the job is
    // still saved but the run ends with 0.
    int status;
    const char* reason;
    zovix::OsCalls* os = nullptr;
  };
  FailingProcessCalls no_pipe(true, EMFILE);
  FailingProcessCalls no_process(false, EAGAIN);
  TempTree tree;
  tree.Mkdir("spool");
  tree.Mkdir("empty-bin");
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  // ENXIO is what a non-blocking open for writing gives on a FIFO without a reader. Status 127 is
  // the shell's own answer for a command it cannot find, so that case fails after the shell has
  // started, unlike the last two, where it never runs.
  const Case kCases[] = {
      // Nobody reads the FIFO: the job is refused at once, never waited on.
      {"file that is a FIFO without a reader", "file:" + tree.Path("fifo"), 2,
       "No such device or address"},
      {"print command fails", "cat >/dev/null; exit 3", 2, "exited with status 3"},
      {"print command not found", "no-such-printer-command-zz", 2, "exited with status 127"},
      {"file in a missing folder", "file:" + tree.Path("no/such/job"), 2, "No such file"},
      {"no lp on the path", "", 0, "no printer (lp) found"},
      {"no pipe for the print command", "cat >/dev/null", 2, "Too many open files", &no_pipe},
      {"no process for the print command", "cat >/dev/null", 2,
       "cannot run /bin/sh: Resource temporarily unavailable", &no_process},
  };
  for (const Case& c : kCases) {
    // TMPDIR puts the spool file where the test can find it. The empty folder as PATH hides any lp
    // installed on the machine.
    std::map<std::string, std::string> env = {{"TMPDIR", tree.Path("spool")},
                                              {"PATH", tree.Path("empty-bin")}};
    if (!c.destination.empty()) env["ZOVIX_PRINTER"] = c.destination;
    const RunOutput run = RunBody(
        [](zovix::Host& host) {
          host.SetPrinter(1);
          host.SetHeading("H");
          host.PrintLine("the job");
        },
        [&] {
          RunOptions options = WithEnv(env);
          options.os = c.os;
          return options;
        }());
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
    // The first and the last "trawl: " are the same one, so the message appears once. Two missing
    // ones would be equal too, but the check for the reason has already ruled out empty output.
    EXPECT_EQ(run.err.find("trawl: "), run.err.rfind("trawl: ")) << c.name << ": one line";
    const std::string spooled = SpoolPath(run.err);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(spooled.rfind(tree.Path("spool") + "/", 0), 0u) << c.name << ": " << run.err;
    EXPECT_EQ(ReadFile(spooled), "H\nthe job\n") << c.name;
  }
}

// The same item is read twice in one run, before and after the switch to the printer, so it has to
// follow the current output and not the one the run began with.
TEST(SystemItems, PageWidthFollowsTheCurrentOutput) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* terminal;
    const char* printer;
  };
  // 0 and -5 are numbers but no widths; they fall back to 80 and 132 just as missing settings do.
  const Case kCases[] = {
      {"defaults", {}, "80", "132"},
      {"COLUMNS and printer width",
       {{"COLUMNS", "70"}, {"ZOVIX_PRINTER_WIDTH", "100"}},
       "70",
       "100"},
      {"settings that are not positive numbers",
       {{"COLUMNS", "0"}, {"ZOVIX_PRINTER_WIDTH", "-5"}},
       "80",
       "132"},
  };
  for (const Case& c : kCases) {
    std::string terminal, printer;
    RunBody(
        [&](zovix::Host& host) {
          terminal = host.SystemItem(zovix::kItemPageWidth).str();
          host.SetPrinter(1);
          printer = host.SystemItem(zovix::kItemPageWidth).str();
          host.SetPrinter(0);
        },
        WithEnv(c.environment));
    EXPECT_EQ(terminal, c.terminal) << c.name;
    EXPECT_EQ(printer, c.printer) << c.name;
  }
}

// Highlight spans: colour codes around them on the terminal where colour is
// on, the text's bytes (escaped on a terminal) otherwise untouched.
TEST(Highlights, ColourWhereTheSettingsAndTheStreamAskForIt) {
  // The text's own escape byte shows as ^[ on a terminal, while the codes the host adds go out
  // raw. A hit gets 1;31 and a header 35, each closed by a reset before the next character.
  const std::string on = "a^[b \x1b[1;31mhit\x1b[0m \x1b[35mhead\x1b[0m\n";
  const std::string off_terminal = "a^[b hit head\n";
  struct Case {
    const char* name;
    bool out_tty;
    std::map<std::string, std::string> environment;
    bool shown;
    std::string out;
  };
  // ZOVIX_COLOR=always wins over a dumb terminal, NO_COLOR and a file; "never" turns colour off.
  // "auto" gives the same result as no setting: colour needs a terminal, a TERM that is neither
  // empty nor "dumb", and no NO_COLOR with a value. An empty NO_COLOR does not count.
  const Case kCases[] = {
      {"terminal", true, {}, true, on},
      {"terminal, TERM=dumb", true, {{"TERM", "dumb"}}, false, off_terminal},
      {"terminal, TERM unset", true, {{"TERM", "\x01unset"}}, false, off_terminal},
      {"terminal, TERM empty", true, {{"TERM", ""}}, false, off_terminal},
      {"terminal, TERM=dumb but always",
       true,
       {{"TERM", "dumb"}, {"ZOVIX_COLOR", "always"}},
       true,
       on},
      {"terminal, NO_COLOR", true, {{"NO_COLOR", "1"}}, false, off_terminal},
      {"terminal, NO_COLOR empty", true, {{"NO_COLOR", ""}}, true, on},
      {"terminal, ZOVIX_COLOR=never", true, {{"ZOVIX_COLOR", "never"}}, false, off_terminal},
      {"terminal, ZOVIX_COLOR=auto", true, {{"ZOVIX_COLOR", "auto"}}, true, on},
      {"terminal, always beats NO_COLOR",
       true,
       {{"ZOVIX_COLOR", "always"}, {"NO_COLOR", "1"}},
       true,
       on},
      {"file",
       false,
       {},
       false,
       "a\x1b"
       "b hit head\n"},
      {"file, ZOVIX_COLOR=auto",
       false,
       {{"ZOVIX_COLOR", "auto"}},
       false,
       "a\x1b"
       "b hit head\n"},
      {"file, ZOVIX_COLOR=always",
       false,
       {{"ZOVIX_COLOR", "always"}},
       true,
       "a\x1b"
       "b \x1b[1;31mhit\x1b[0m \x1b[35mhead\x1b[0m\n"},
  };
  for (const Case& c : kCases) {
    bool shown = false;
    // A terminal that takes colour codes, unless the case says otherwise.
    std::map<std::string, std::string> environment = {{"TERM", "xterm-256color"}};
    for (const auto& [name, value] : c.environment) {
      // The rows can otherwise only add or replace variables. This marker removes TERM from the
      // defaults, which differs from setting it to an empty string, a case of its own.
      if (value == "\x01unset") {
        environment.erase(name);
      } else {
        environment[name] = value;
      }
    }
    RunOptions options = WithEnv(environment);
    options.out_is_terminal = c.out_tty;
    const RunOutput run = RunBody(
        [&](zovix::Host& host) {
          shown = host.ShowsHighlights();
          // Spans are byte offsets into the text before escaping, with the end not included. "a",
          // the escape byte, "b" and a space are 0 to 3, so "hit" is 4 to 7 and "head" 8 to 12,
          // although the ^[ on the screen moves both one column on.
          const zovix::HighlightSpan spans[] = {{4, 7, zovix::Highlight::kHit},
                                                {8, 12, zovix::Highlight::kHeader}};
          // The literal is split after \x1b because a hex escape takes every hex digit that
          // follows, and the "b" would become part of it.
          host.PrintHighlighted(
              "a\x1b"
              "b hit head",
              spans);
        },
        options);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

// The first span is cut at the text's end, so 2 to 99 colours "cd". The second starts before the
// first one's end and adds no codes; no character is printed twice.
TEST(Highlights, NeverOnThePrinterAndSpansOutsideTheTextAreClipped) {
  TempTree tree;
  const std::string job = tree.Path("job");
  RunOptions options = WithEnv({{"ZOVIX_COLOR", "always"}, {"ZOVIX_PRINTER", "file:" + job}});
  // Starts as true so that the check below fails if the body never gets to set it.
  bool shown_on_printer = true;
  const RunOutput run = RunBody(
      [&](zovix::Host& host) {
        const zovix::HighlightSpan past_the_end[] = {{2, 99, zovix::Highlight::kHit},
                                                     {1, 3, zovix::Highlight::kHit}};
        host.PrintHighlighted("abcd", past_the_end);
        host.SetPrinter(1);
        shown_on_printer = host.ShowsHighlights();
        host.PrintHighlighted("abcd", past_the_end);
      },
      options);
  EXPECT_FALSE(shown_on_printer);
  EXPECT_EQ(run.out, "ab\x1b[1;31mcd\x1b[0m\n");
  EXPECT_EQ(ReadFile(job), "abcd\n");
}

}  // namespace
}  // namespace trawl::testing
