// Work ahead on worker threads changes nothing a user sees: trawl run with
// ZOVIX_THREADS 1, 2, 3 and unset (every processor) gives the same
// standard output, standard error and exit status, byte for byte, on trees
// full of trouble and of hashed files, at the nesting limit, on a terminal
// that pauses, and to the printer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "tests/support/command_runner.h"
#include "tests/support/fifo_swap.h"
#include "tests/support/permissions.h"
#include "tests/support/temp_tree.h"
#include "tests/support/terminal_session.h"
#include "trawl/walk_ahead.h"

namespace trawl::testing {
namespace {

// "\x01unset": every processor, the default.
const char* const kThreadSettings[] = {"1", "2", "3", "\x01unset"};

std::string Label(const std::string& setting) {
  return setting == "\x01unset" ? std::string("default") : setting;
}

// Runs the real executable once per thread setting and compares each run
// with the one-thread run, which it gives. printer: a file the run's
// printer output goes to, compared too ("" for none). program: what runs,
// trawl itself or a shell that starts it.
RunOutput ExpectSameForEveryThreadCount(const std::string& name,
                                        const std::vector<std::string>& args, RunOptions options,
                                        const std::string& printer = "",
                                        const std::string& program = "trawl") {
  options.environment["SOURCE_DATE_EPOCH"] = "1700000000";
  RunOutput first;
  std::string first_printed;
  for (const char* setting : kThreadSettings) {
    options.environment["ZOVIX_THREADS"] = setting;
    if (!printer.empty()) {
      unlink(printer.c_str());
      options.environment["ZOVIX_PRINTER"] = "file:" + printer;
    }
    const RunOutput got = RunExecutable(program, args, options);
    const std::string printed = printer.empty() ? "" : ReadFile(printer);
    if (setting == kThreadSettings[0]) {
      first = got;
      first_printed = printed;
      continue;
    }
    const std::string label = name + ", threads " + Label(setting);
    EXPECT_EQ(got.status, first.status) << label;
    EXPECT_EQ(got.err, first.err) << label;
    // Compared as a whole; on a mismatch the first differing line is shown.
    if (got.out != first.out) {
      size_t at = 0;
      while (at < got.out.size() && at < first.out.size() && got.out[at] == first.out[at]) ++at;
      const size_t line =
          first.out.rfind('\n', at) == std::string::npos ? 0 : first.out.rfind('\n', at) + 1;
      ADD_FAILURE() << label << ": output differs at byte " << at
                    << "\none thread: " << first.out.substr(line, 200)
                    << "\nthis run:   " << got.out.substr(line, 200);
    }
    EXPECT_EQ(printed, first_printed) << label;
  }
  return first;
}

// A walk of the tree at top in each of its modes (report, folded, list, raw,
// keys only), for every thread count.
void ExpectSameInEveryWalkMode(const std::string& top, const RunOptions& options) {
  const char* const kModes[][2] = {
      {"report", "-s"}, {"folded", "-sc"}, {"list", "-sl"}, {"raw", "-sr"}, {"keys only", "-sk"}};
  for (const auto& [name, flags] : kModes) {
    ExpectSameForEveryThreadCount(name, {flags, "needle", top}, options);
  }
}

// A tree with a little of everything that can go wrong, spread over levels
// of different sizes so that some are worked ahead and some are not.
class TroubleTree {
 public:
  TroubleTree() {
    for (int i = 0; i < 60; ++i) {
      std::string text;
      for (int line = 0; line < i * 7; ++line) {
        text += (line % 5 == 0 ? "a Needle here " : "plain text ") + std::to_string(line) + "\n";
      }
      tree_.Create("t/files/f" + std::to_string(1000 + i) + ".txt", text);
    }
    tree_.CreateSize("t/files/big-exact", 2'097'152, 'n');
    tree_.CreateSize("t/files/big-over", 2'097'153, 'n');
    tree_.Create("t/files/crlf.txt", "needle one\r\nno\r\nneedle two\r\n");
    tree_.Create("t/files/empty", "");
    tree_.Create("t/files/$dollar", "needle in a dollar key\n");
    tree_.Create("t/odd/with space", "needle\n");
    tree_.Create("t/odd/new\nline", "needle\n");
    tree_.Create("t/odd/ctl\x01name", "needle\n");
    tree_.Create("t/odd/bad\xff\xc0", "needle\n");
    tree_.Create("t/odd/needle-in-name", "nothing\n");
    // A folder whose listing has a line of its own to show, which only the
    // walk may list.
    tree_.Create("t/odd-listing/a.txt", "needle\n");
    tree_.Create("t/odd-listing/mark\xfename", "needle\n");
    tree_.Create("t/odd-listing/z.txt", "needle\n");
    // More folders side by side than are listed ahead at once, some of
    // them nested.
    for (int i = 0; i < 150; ++i) {
      const std::string folder = "t/wide/d" + std::to_string(1000 + i);
      tree_.Create(folder + "/x.txt", "needle " + std::to_string(i) + "\n");
      if (i % 10 == 0) tree_.Create(folder + "/in/y.txt", "needle\n");
    }
    tree_.CreateHashedFile("t/stores/ORDERS",
                           {{"K1", "a needle\xFEsecond"}, {"K2", "none"}, {"needle-key", "x"}});
    tree_.CreateHashedFile("t/stores/EMPTY", {});
    tree_.Create("t/stores/after.txt", "needle after the stores\n");
    tree_.Mkdir("t/empty-dir");
    tree_.Create("t/one/only.txt", "needle alone\n");
    tree_.LinkDir("t/links/to-dir", "../files");
    tree_.Symlink("t/links/to-file", "../files/f1010.txt");
    tree_.Symlink("t/links/vanished", "../no-such-file");
    tree_.Symlink("t/links/loop", "loop");
    // Files whose status and content disagree, as if they grew or shrank
    // after their status was read.
    tree_.Symlink("t/links/grown", "/proc/self/status");
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", R_OK) == 0) {
      tree_.Symlink("t/links/shrunk", "/sys/kernel/mm/transparent_hugepage/enabled");
    }
    tree_.Symlink("t/links/device", "/dev/null");
    tree_.Create("t/special/a.txt", "needle\n");
    mkfifo(tree_.Path("t/special/fifo").c_str(), 0600);
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = tree_.Path("t/special/sock");
    if (socket_ >= 0 && path.size() < sizeof address.sun_path) {
      path.copy(address.sun_path, path.size());
      bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    tree_.Create("t/special/z.txt", "needle\n");
    // Unreadable: a file, and a folder that ends its level when the walk
    // tries to list it (the entries after it are not visited).
    chmod(tree_.Create("t/locked/a-secret.txt", "needle\n").c_str(), 0);
    tree_.Create("t/locked/m-closed/inside.txt", "needle\n");
    chmod(tree_.Path("t/locked/m-closed").c_str(), 0);
    tree_.Create("t/locked/z-never.txt", "needle\n");
    // A folder that can be listed but not entered: each entry gets a line.
    tree_.Create("t/listed-only/a.txt", "needle\n");
    tree_.Create("t/listed-only/sub/b.txt", "needle\n");
    chmod(tree_.Path("t/listed-only").c_str(), 0444);
  }
  ~TroubleTree() {
    chmod(tree_.Path("t/listed-only").c_str(), 0700);
    chmod(tree_.Path("t/locked/m-closed").c_str(), 0700);
    if (socket_ >= 0) close(socket_);
  }
  TroubleTree(const TroubleTree&) = delete;
  TroubleTree& operator=(const TroubleTree&) = delete;

  const TempTree& tree() const { return tree_; }

 private:
  TempTree tree_;
  int socket_ = -1;
};

// The bytes of small hashed files, sound and damaged in each way a walk
// meets, made once and written into trees as often as a test wants them
// (a file made anew each time would cost a commit each).
class SmallStores {
 public:
  SmallStores() {
    std::map<std::string, std::string> records;
    for (int i = 0; i < 8; ++i) {
      records["K" + std::to_string(i)] =
          (i % 3 == 0 ? "a needle\xFE" : "plain\xFE") + std::string("MARK") + std::to_string(i);
    }
    records["needle-key"] = "x";
    records["large"] = std::string(3000, 'L') + "\xFEneedle LARGEMARK";
    const std::string sound = ReadFile(scratch_.CreateHashedFile("sound", records));
    records.erase("needle-key");
    records["K9"] = "needle\xFEneedle again";
    kinds_ = {sound,
              ReadFile(scratch_.CreateHashedFile("other", records)),
              ReadFile(scratch_.CreateHashedFile("empty", {})),
              Damaged(sound, "MARK3"),            // a record of a group: the group's listing fails
              Damaged(sound, "LARGEMARK"),        // a large record: its own read fails
              sound.substr(0, sound.size() / 2),  // truncated: the open fails
              sound.substr(0, 8) + std::string(40, '\x07'),  // only a signature: so does it
              sound};
  }

  // Kind i (any number: the kinds go round), the first two sound.
  const std::string& Kind(size_t i) const { return kinds_[i % kinds_.size()]; }
  size_t count() const { return kinds_.size(); }

 private:
  static std::string Damaged(std::string bytes, std::string_view mark) {
    bytes[bytes.find(mark)] = '?';
    return bytes;
  }

  TempTree scratch_;
  std::vector<std::string> kinds_;
};

TEST(WalkAhead, TroubleTreeGivesTheSameBytesForEveryThreadCount) {
  TroubleTree trouble;
  PermissionsBind permissions;  // the locked entries stay locked for root too
  RunOptions options;
  options.working_directory = trouble.tree().root();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  ExpectSameInEveryWalkMode("t", options);
  const Case kCases[] = {
      {"two strings", {"-s", "needle", "plain", "t"}},
      {"command-line words",
       {"needle", "t/files/f1001.txt", "t/odd", "missing", "t/links/grown", "t/special/fifo",
        "t/stores/ORDERS", "t/files/f1040.txt"}},
      {"without descent", {"needle", "t/files", "t/odd"}},
      {"command words inside folders earlier words walk",
       {"-sr", "needle", "t/stores", "t/one", "t/stores/ORDERS", "t/files", "t/stores/after.txt",
        "t/one", "t/wide/d1010", "t/wide/d1010/in", "t/files/f1012.txt", "t/wide"}},
  };
  for (const Case& c : kCases) ExpectSameForEveryThreadCount(c.name, c.args, options);
}

// Entries of /proc/self/fd or /proc/self/task: this process's open
// descriptors or running threads.
int CountEntries(const std::string& folder) {
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST(WalkAhead, ARunLeavesNoFolderOpenAndNoThreadRunningHoweverItEnds) {
  const SmallStores stores;
  TempTree tree;
  for (int a = 0; a < 40; ++a) {
    for (int b = 0; b < 8; ++b) {
      for (int f = 0; f < 3; ++f) {
        tree.Create("w/a" + std::to_string(a) + "/b" + std::to_string(b) + "/f" + std::to_string(f),
                    "needle " + std::string(200, 'x') + "\n");
      }
      // Hashed files too, some damaged, searched by the workers.
      tree.Create("w/a" + std::to_string(a) + "/b" + std::to_string(b) + "/g",
                  stores.Kind(static_cast<size_t>(a + b)));
    }
  }
  std::string deep = "n";
  for (int i = 0; i < 520; ++i) {
    tree.Create(deep + "/f", "needle\n");
    deep += "/d";
  }
  RunOptions options;
  options.working_directory = tree.root();
  options.environment["ZOVIX_THREADS"] = "4";
  // A first run, so that threads a runtime starts once (a sanitizer's) are
  // counted before: any thread a run leaves behind shows after the next.
  RunTrawl({"-s", "needle", "w/a0"}, options);
  const int descriptors = CountEntries("/proc/self/fd");
  const int threads = CountEntries("/proc/self/task");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int fail_out_writes;
  };
  const Case kCases[] = {
      {"whole walk", {"-s", "needle", "w"}, 0},
      {"output lost part way", {"-s", "needle", "w"}, EPIPE},
      {"nesting limit", {"-sl", "needle", "n"}, 0},
  };
  for (const Case& c : kCases) {
    options.fail_out_writes = c.fail_out_writes;
    RunTrawl(c.args, options);
    EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors) << c.name;
    // A thread that was still ending when they were counted (a runtime's)
    // may be gone since: a run leaves none of its own behind, so there are
    // never more.
    EXPECT_LE(CountEntries("/proc/self/task"), threads) << c.name;
  }
}

// Work ahead holds descriptors the one-thread run does not: a run that
// finds only a few free, under a limit high enough for workers, gives the
// same bytes as the one-thread run, whether that run has enough (work
// ahead runs short and hands its entries back) or runs short itself (its
// failures come at the same places).
TEST(WalkAhead, FewFreeDescriptorsGiveTheSameBytesForEveryThreadCount) {
#if defined(__SANITIZE_ADDRESS__)
  // That build checks objects' types too, and reads their memory for it
  // through a pipe: once descriptors run out the check fails and reports.
  GTEST_SKIP() << "the sanitizer's type check needs descriptors of its own";
#endif
  const SmallStores stores;
  TempTree tree;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      for (int c = 0; c < 6; ++c) {
        const std::string folder =
            "w/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c) + "/";
        for (int f = 0; f < 4; ++f) {
          tree.Create(folder + "f" + std::to_string(f), "needle " + std::to_string(f) + "\n");
        }
        if (c == 0) tree.Create(folder + "d/e/g/only", "needle deep\n");
        // A hashed file, whose search holds a descriptor while it lasts.
        tree.Create(folder + "g", stores.Kind(static_cast<size_t>(a + b + c)));
      }
    }
  }
  // Every descriptor up to the limit less `free` is taken before trawl
  // starts (those trawl would inherit from the test first), so that it
  // finds exactly that many free.
  constexpr int kLimit = 1100;
  const std::string script = "ulimit -n " + std::to_string(kLimit) +
                             " && for d in 3 4 5 6 7 8 9; do eval \"exec $d</dev/null\"; done"
                             " && while exec {f}</dev/null && [ \"$f\" -lt $((" +
                             std::to_string(kLimit) +
                             " - FREE - 1)) ]; do :; done && exec \"$0\" \"$@\"";
  RunOptions options;
  options.working_directory = tree.root();
  struct Case {
    const char* name;
    int free;
    bool one_thread_runs_short;
  };
  const Case kCases[] = {
      {"room for the one-thread run and a little more", 40, false},
      {"room for the one-thread run only", 10, false},
      {"too few for the one-thread run", 6, true},
  };
  for (const Case& c : kCases) {
    options.environment["FREE"] = std::to_string(c.free);
    const RunOutput one = ExpectSameForEveryThreadCount(
        c.name, {"-c", script, BuildProgram("trawl"), "-s", "needle", "w"}, options, "",
        "/bin/bash");
    EXPECT_EQ(one.err.find("Too many open files") != std::string::npos, c.one_thread_runs_short)
        << c.name << "\n"
        << one.err.substr(0, 400);
    if (!c.one_thread_runs_short) {
      EXPECT_NE(one.out.find("needle deep"), std::string::npos) << c.name;
    }
  }
}

// Many small hashed files, sound and damaged, among plain files: the
// workers search their records; one store too large for a worker stays
// with the walk, which searches it in pieces.
TEST(WalkAhead, HashedFilesInAWalkGiveTheSameBytesForEveryThreadCount) {
  const SmallStores stores;
  TempTree tree;
  for (int d = 0; d < 8; ++d) {
    for (int f = 0; f < 12; ++f) {
      const std::string name = "h/d" + std::to_string(10 + d) + "/s" + std::to_string(10 + f);
      tree.Create(name, stores.Kind(static_cast<size_t>(d + f)));
      tree.Create(name + ".txt", "needle " + std::to_string(f) + "\n");
    }
  }
  std::map<std::string, std::string> records;
  for (int i = 0; i < 2600; ++i) {
    std::string record = "Name " + std::to_string(i) + "\xFE" + std::string(400, 'w');
    if (i % 101 == 0) record += "\xFEsome needle";
    records["R" + std::to_string(i)] = record;
  }
  const std::string big = tree.CreateHashedFile("h/d12/s15-big", records);
  ASSERT_GT(ReadFile(big).size(), size_t{1} << 20) << "small enough for a worker";
  tree.Symlink("h/links/to-store", "../d10/s10");
  RunOptions options;
  options.working_directory = tree.root();
  ExpectSameInEveryWalkMode("h", options);
  ExpectSameForEveryThreadCount("command-line words",
                                {"needle", "h/d10/s10", "h/d10/s13", "h/d10/s15", "h/d12/s15-big",
                                 "h/links/to-store", "h/d11"},
                                options);
  ExpectSameForEveryThreadCount("printer", {"-sp", "needle", "h"}, options, tree.Path("printed"));
}

// A hashed file replaced just as the store opens it, by whichever thread
// opens it: by a FIFO, which nothing waits on, or by a truncated copy.
TEST(WalkAhead, AHashedFileReplacedAsItIsOpenedGivesTheSameBytesForEveryThreadCount) {
  const SmallStores stores;
  TempTree tree;
  // Enough entries before the store that the workers are well ahead of the
  // walk when they come to it.
  for (int i = 0; i < 60; ++i) tree.Create("t/a" + std::to_string(10 + i), "needle\n");
  tree.Create("t/z.txt", "needle after\n");
  const std::string store = "t/m-store";  // as the walk names it
  RunOptions options;
  options.working_directory = tree.root();
  options.environment["SOURCE_DATE_EPOCH"] = "1700000000";  // one page heading
  tree.Create(store, stores.Kind(0));
  FifoSwap counting(store, "", 0);
  options.os = &counting;
  options.environment["ZOVIX_THREADS"] = "1";
  ASSERT_EQ(RunTrawl({"-s", "needle", "t"}, options).status, 0);
  const int opens = counting.opens();
  ASSERT_GT(opens, 0);
  const std::string truncated = stores.Kind(0).substr(0, stores.Kind(0).size() / 2);
  for (const bool fifo : {true, false}) {
    for (int at = 1; at <= opens; ++at) {
      RunOutput first;
      for (const char* setting : kThreadSettings) {
        tree.Create(store, stores.Kind(0));
        const std::string replacement = tree.Path("replacement");
        unlink(replacement.c_str());
        if (fifo) {
          ASSERT_EQ(mkfifo(replacement.c_str(), 0600), 0);
        } else {
          tree.Create("replacement", truncated);
        }
        FifoSwap swap(store, replacement, at);
        options.os = &swap;
        options.environment.erase("ZOVIX_THREADS");
        if (std::string(setting) != "\x01unset") options.environment["ZOVIX_THREADS"] = setting;
        FifoWatchdog watchdog(tree.Path(store));
        const RunOutput got = RunTrawl({"-s", "needle", "t"}, options);
        const std::string label = std::string(fifo ? "fifo" : "truncated") + " at open " +
                                  std::to_string(at) + ", threads " + Label(setting);
        EXPECT_FALSE(watchdog.Finish()) << label << ": an open waited on the FIFO";
        unlink(tree.Path(store).c_str());  // a FIFO left in its place
        if (setting == kThreadSettings[0]) {
          first = got;
          continue;
        }
        EXPECT_EQ(got.status, first.status) << label;
        EXPECT_EQ(got.err, first.err) << label;
        EXPECT_EQ(got.out, first.out) << label;
      }
    }
  }
}

// The real calls, where an open of one path fails for want of descriptors
// on every thread but the one that made this object: the run's own opens
// succeed, those of its work ahead do not.
class WorkersShortOfDescriptors final : public zovix::ForwardingOsCalls {
 public:
  explicit WorkersShortOfDescriptors(std::string path) : path_(std::move(path)) {}
  int Open(const char* path, int flags, mode_t mode) override {
    if (path_ == path && std::this_thread::get_id() != owner_) {
      errno = EMFILE;
      return -1;
    }
    return ForwardingOsCalls::Open(path, flags, mode);
  }
  bool SafeAcrossThreads() const override { return true; }

 private:
  const std::string path_;
  const std::thread::id owner_ = std::this_thread::get_id();
};

// A worker whose open of a hashed file fails for want of descriptors, which
// the run would not have met, hands the entry back: the walk searches the
// file itself.
TEST(WalkAhead, AHashedFileAWorkerCannotOpenForWantOfDescriptorsIsTheWalks) {
  const SmallStores stores;
  TempTree tree;
  for (int i = 0; i < 60; ++i) tree.Create("t/a" + std::to_string(10 + i), "needle\n");
  tree.Create("t/m-store", stores.Kind(0));
  tree.Create("t/z.txt", "needle after\n");
  WorkersShortOfDescriptors calls("t/m-store");
  RunOptions options;
  options.working_directory = tree.root();
  options.os = &calls;
  options.environment["SOURCE_DATE_EPOCH"] = "1700000000";  // one page heading
  RunOutput first;
  for (const char* setting : kThreadSettings) {
    options.environment.erase("ZOVIX_THREADS");
    if (std::string(setting) != "\x01unset") options.environment["ZOVIX_THREADS"] = setting;
    const RunOutput got = RunTrawl({"-s", "needle", "t"}, options);
    if (setting == kThreadSettings[0]) {
      first = got;
      ASSERT_NE(first.out.find("For record K0 in file t/m-store"), std::string::npos) << first.out;
      continue;
    }
    EXPECT_EQ(got.status, first.status) << Label(setting);
    EXPECT_EQ(got.err, first.err) << Label(setting);
    EXPECT_EQ(got.out, first.out) << Label(setting);
  }
}

// The real calls, where a worker's look at one of a few names from a
// folder's descriptor first waits, a moment at most, for that descriptor to
// be closed: a walk that leaves the folder while a worker resolves a path
// in it then leaves it just before the worker's call, every time.
class LooksThatWaitForAClose final : public zovix::ForwardingOsCalls {
 public:
  explicit LooksThatWaitForAClose(std::vector<std::string> names) : names_(std::move(names)) {}
  int StatAt(int d, const char* p, struct stat* s, int flags) override {
    WaitForAClose(d, p);
    return ForwardingOsCalls::StatAt(d, p, s, flags);
  }
  int OpenAt(int d, const char* p, int flags, mode_t mode) override {
    WaitForAClose(d, p);
    return ForwardingOsCalls::OpenAt(d, p, flags, mode);
  }
  int Close(int fd) override {
    const int result = ForwardingOsCalls::Close(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++closes_[fd];
    }
    closed_.notify_all();
    return result;
  }
  bool SafeAcrossThreads() const override { return true; }

 private:
  void WaitForAClose(int d, const char* p) {
    if (d == AT_FDCWD || std::this_thread::get_id() == owner_ ||
        std::find(names_.begin(), names_.end(), p) == names_.end()) {
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const int seen = closes_[d];
    closed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return closes_[d] != seen; });
  }

  const std::vector<std::string> names_;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable closed_;
  std::map<int, int> closes_;
};

// A command word inside a folder an earlier word walks may be looked at by
// a worker through the folder the walk holds; the walk then leaves that
// folder just before the worker's call (and opens the next word's folder,
// which may take the descriptor's number). The word is still what it names,
// a plain file, a hashed file or a folder, with nothing lost. Whether a
// worker comes to the word while the walk holds the folder depends on the
// timing of the run: the runs are repeated a few rounds.
TEST(WalkAhead, ACommandWordInAFolderTheWalkLeavesIsWhatItNames) {
  const SmallStores stores;
  TempTree tree;
  tree.Create("t/H", "from t needle\n");
  tree.Create("t/DB", stores.Kind(0));
  tree.Create("t/sub/in", "in t/sub needle\n");
  // The next word's folder, which may take t's descriptor number: none of
  // its names is looked at late.
  tree.Create("u/G", "from u needle\n");
  tree.Create("u/sub2/in", "in u/sub2 needle\n");
  RunOptions options;
  options.working_directory = tree.root();
  options.environment["SOURCE_DATE_EPOCH"] = "1700000000";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    RunOutput one_thread;
  };
  Case cases[] = {
      {"a plain file", {"-sr", "needle", "t", "u", "t/H"}, {}},
      {"a hashed file", {"-sr", "needle", "t", "u", "t/DB"}, {}},
      {"a folder", {"-sr", "needle", "t", "u", "t/sub"}, {}},
      {"all three, in the report", {"-s", "needle", "t", "u", "t/H", "t/DB", "t/sub"}, {}},
  };
  for (Case& c : cases) {
    options.environment["ZOVIX_THREADS"] = "1";
    c.one_thread = RunTrawl(c.words, options);
    EXPECT_EQ(c.one_thread.err, "") << c.name;
  }
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    for (const Case& c : cases) {
      for (const char* threads : {"2", "3", "15"}) {
        LooksThatWaitForAClose calls({"H", "DB", "sub"});
        options.os = &calls;
        options.environment["ZOVIX_THREADS"] = threads;
        const RunOutput got = RunTrawl(c.words, options);
        const std::string label = std::string(c.name) + ", threads " + threads;
        EXPECT_EQ(got.status, c.one_thread.status) << label;
        EXPECT_EQ(got.err, c.one_thread.err) << label;
        EXPECT_EQ(got.out, c.one_thread.out) << label;
      }
    }
  }
}

TEST(WalkAhead, PrinterOutputIsTheSameForEveryThreadCount) {
  TroubleTree trouble;
  RunOptions options;
  options.working_directory = trouble.tree().root();
  ExpectSameForEveryThreadCount("printer", {"-sp", "needle", "t"}, options,
                                trouble.tree().Path("printed"));
}

TEST(WalkAhead, NestingLimitIsReachedAtTheSamePlace) {
  const SmallStores stores;
  TempTree tree;
  std::string path = "d";
  for (int i = 0; i < 520; ++i) {
    // Every level has a few files and a hashed file, so that levels are
    // worked ahead.
    for (int f = 0; f < 3; ++f) tree.Create(path + "/f" + std::to_string(f), "needle\n");
    tree.Create(path + "/g", stores.Kind(static_cast<size_t>(i)));
    path += "/d";
  }
  RunOptions options;
  options.working_directory = tree.root();
  ExpectSameForEveryThreadCount("list at the limit", {"-sl", "needle", "d"}, options);
  ExpectSameForEveryThreadCount("report at the limit", {"-s", "needle", "d"}, options);
}

// Work past the memory budgets of the work ahead: a folder of more names
// than a folder listed ahead may have, which the walk lists itself, and
// recordings of more memory in all than the slots may keep for the next
// entries.
TEST(WalkAhead, WorkPastItsMemoryBudgetsGivesTheSameBytes) {
  TempTree tree;
  std::string hits;
  for (int line = 0; line < 300; ++line) hits += "needle " + std::to_string(line) + " of many\n";
  for (int f = 0; f < 400; ++f) tree.Create("m/hits/f" + std::to_string(f), hits);
  for (size_t f = 0; f <= WalkAhead::kLongestListingAhead; ++f) {
    tree.Create("m/long/f" + std::to_string(f), f % 4000 == 0 ? "needle\n" : "");
  }
  tree.Create("m/long/sub/after", "needle after\n");
  RunOptions options;
  options.working_directory = tree.root();
  ExpectSameForEveryThreadCount("report", {"-s", "needle", "m"}, options);
  ExpectSameForEveryThreadCount("list", {"-sl", "needle", "m"}, options);
}

TEST(WalkAhead, SystemHeadersGiveTheSameBytesForEveryThreadCount) {
  if (access("/usr/include/stdio.h", R_OK) != 0) GTEST_SKIP() << "no /usr/include";
  ExpectSameForEveryThreadCount("usr include", {"-s", "size_t", "/usr/include"}, {});
}

TEST(WalkAhead, TerminalPauseAndQuitAreTheSameForEveryThreadCount) {
  const SmallStores stores;
  TempTree tree;
  for (int i = 0; i < 30; ++i) {
    tree.Create("t/f" + std::to_string(100 + i), "needle " + std::to_string(i) + "\nneedle\n");
    // A hashed file after every few, so that pauses fall inside their records.
    if (i % 4 == 1) tree.Create("t/f" + std::to_string(100 + i) + "-store", stores.Kind(0));
  }
  std::string first;
  for (const char* setting : kThreadSettings) {
    TerminalOptions options;
    options.rows = 12;
    options.working_directory = tree.root();
    options.environment = {{"SOURCE_DATE_EPOCH", "1700000000"},
                           {"COLUMNS", "\x01unset"},
                           {"LINES", "\x01unset"},
                           {"ZOVIX_THREADS", setting}};
    // RETURN at the first pause, Q at the second.
    options.replies = {{"Q: quit -- ", "\r"}, {"Q: quit -- ", "q\r"}};
    const TerminalRun run = RunOnTerminal("trawl", {"-s", "needle", "t"}, options);
    EXPECT_TRUE(run.ended) << Label(setting) << "\n" << run.screen;
    EXPECT_EQ(run.status, 0) << Label(setting);
    EXPECT_EQ(run.replies_made, 2u) << Label(setting);
    if (setting == kThreadSettings[0]) {
      first = run.screen;
    } else {
      EXPECT_EQ(run.screen, first) << Label(setting);
    }
  }
}

}  // namespace
}  // namespace trawl::testing

namespace trawl::testing {
namespace {

// A hashed file large enough to be searched in pieces on the workers, with
// hits spread over every piece, records kept apart from their group, keys
// the raw form leaves out, and a damaged record of each kind.
TEST(RecordsAhead, DatabaseFileGivesTheSameBytesForEveryThreadCount) {
  TempTree tree;
  std::map<std::string, std::string> records;
  for (int i = 0; i < 12000; ++i) {
    std::string record = "Name " + std::to_string(i) + "\xFE";
    while (record.size() < 420) record += "ordinary words of a line\xFE";
    if (i % 97 == 0)
      record +=
          "a Needle in line\xFE"
          "and a needle";
    if (i % 1500 == 3)
      record += std::string(3000, 'x') +
                "\xFE"
                "needle past the inline limit";
    records[(i % 211 == 0 ? "$K" : "K") + std::to_string(i)] = record;
  }
  records["damaged inline"] = "needle DAMAGE-ONE " + std::string(200, 'd');
  records["damaged large"] = "needle DAMAGE-TWO " + std::string(4000, 'D');
  const std::string path = tree.CreateHashedFile("DB", records);
  zovix::hashed::FileStats stats;
  ASSERT_TRUE(zovix::hashed::StatFile(path, &stats).ok());
  ASSERT_GT(stats.groups, 3 * 256u) << "too small to be searched in several pieces";
  std::string bytes = ReadFile(path);
  for (const char* mark : {"DAMAGE-ONE", "DAMAGE-TWO"}) {
    const size_t at = bytes.find(mark);
    ASSERT_NE(at, std::string::npos) << mark;
    bytes[at + 3] = '?';
  }
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  RunOptions options;
  options.working_directory = tree.root();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"report", {"needle", "DB"}},
      {"folded", {"-c", "needle", "DB"}},
      {"list", {"-l", "needle", "DB"}},
      {"raw", {"-r", "needle", "DB"}},
      {"every key", {"-l", "needle", "DB", "*"}},
      {"keys only", {"-k", "K1", "DB"}},
      {"named keys", {"-l", "needle", "DB", "K0", "none", "damaged large", "K97"}},
  };
  for (const Case& c : kCases) ExpectSameForEveryThreadCount(c.name, c.args, options);
  ExpectSameForEveryThreadCount("printer", {"-p", "needle", "DB"}, options, tree.Path("printed"));
  // The same file met in a walk, among folders of plain files that keep
  // the walk's workers busy: its pieces are searched on the same threads.
  for (int a = 0; a < 20; ++a) {
    for (int f = 0; f < 20; ++f) {
      tree.Create("walk/a" + std::to_string(10 + a) + "/f" + std::to_string(f),
                  "needle " + std::to_string(a * 20 + f) + "\n");
    }
  }
  { std::ofstream(tree.Path("walk/a15/DB"), std::ios::binary) << bytes; }
  ExpectSameForEveryThreadCount("in a walk", {"-s", "needle", "walk"}, options);
}

// Under a limit on the address space, threads whose stacks would not fit,
// or would leave the search short of memory, are not started, and a thread
// that cannot be started is done without: the bytes are those of the
// one-thread run under the same limits, with no abort or hang.
TEST(WalkAhead, ThreadsThatCannotStartGiveTheSameBytesForEveryThreadCount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit allows";
#endif
  TempTree tree;
  for (int a = 0; a < 20; ++a) {
    for (int f = 0; f < 20; ++f) {
      tree.Create("walk/a" + std::to_string(10 + a) + "/f" + std::to_string(f),
                  "needle " + std::to_string(a * 20 + f) + "\n");
    }
  }
  std::map<std::string, std::string> records;
  for (int i = 0; i < 6000; ++i) {
    std::string record = "Name " + std::to_string(i) + "\xFE";
    while (record.size() < 420) record += "ordinary words of a line\xFE";
    if (i % 97 == 0) record += "a needle";
    records["K" + std::to_string(i)] = record;
  }
  tree.CreateHashedFile("walk/a15/DB", records);
  RunOptions options;
  options.working_directory = tree.root();
  // A thread's stack takes as much address space as the stack limit. A
  // run that does not end is cut short and differs.
  struct Case {
    const char* name;
    const char* limits;
  };
  const Case kCases[] = {
      {"stacks of 1 GiB in 1 GiB", "ulimit -s 1048576 && ulimit -v 1048576"},
      {"stacks of 1 GiB in 1.5 GiB", "ulimit -s 1048576 && ulimit -v 1572864"},
      {"400 MiB", "ulimit -v 409600"},
  };
  for (const Case& c : kCases) {
    const std::string script = std::string(c.limits) + " && exec timeout 20 \"$0\" \"$@\"";
    for (const char* where : {"walk", "walk/a15/DB"}) {
      const RunOutput one = ExpectSameForEveryThreadCount(
          std::string(c.name) + ", " + where,
          {"-c", script, BuildProgram("trawl"), "-s", "needle", where}, options, "", "/bin/bash");
      EXPECT_EQ(one.status, 0) << c.name << "\n" << one.err.substr(0, 400);
    }
  }
}

}  // namespace
}  // namespace trawl::testing
