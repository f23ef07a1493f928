// OsFiles over the real file system, with an injecting OsCalls only for what
// a real file cannot do on demand (interrupted and short reads, a read that
// fails part way).
#include "host/files/os_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/parallel/reclaiming_calls.h"
#include "tests/support/captured_errors.h"
#include "tests/support/temp_tree.h"

namespace zovix {
namespace {

using trawl::testing::CapturedErrors;
using trawl::testing::TempTree;

// Reads go through a script: each step either fails with an error code or
// passes on at most `limit` bytes of the real read.
class ScriptedReads : public ForwardingOsCalls {
 public:
  struct Step {
    int error = 0;     // non-zero: fail with this errno
    size_t limit = 0;  // else pass at most this many bytes
  };
  std::vector<Step> steps;  // used in order; the last one repeats

  ssize_t Read(int fd, void* buffer, size_t count) override {
    const Step step = steps[std::min(next_++, steps.size() - 1)];
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    return ForwardingOsCalls::Read(fd, buffer, std::min(count, step.limit));
  }

 private:
  size_t next_ = 0;
};

bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// How many descriptors the process has open, among the first thousands.
int OpenDescriptorCount() {
  int open = 0;
  for (int fd = 0; fd < 4096; ++fd) open += IsOpenDescriptor(fd) ? 1 : 0;
  return open;
}

TEST(OsFilesTest, StatusFollowsLinksOrNot) {
  TempTree tree;
  tree.Create("file", "12345");
  tree.Mkdir("dir");
  tree.Symlink("to_file", tree.Path("file"));
  tree.Symlink("dangling", tree.Path("nowhere"));
  struct Case {
    const char* name;
    int status_result;
    uint32_t status_type;  // type bits, when the call succeeds
    int link_result;
    uint32_t link_type;
  };
  const Case kCases[] = {
      {"file", 0, S_IFREG, 0, S_IFREG},    {"dir", 0, S_IFDIR, 0, S_IFDIR},
      {"to_file", 0, S_IFREG, 0, S_IFLNK}, {"dangling", -1, 0, 0, S_IFLNK},
      {"missing", -1, 0, -1, 0},
  };
  CapturedErrors errors;
  OsFiles files(RealOsCalls::Instance(), errors);
  for (const Case& c : kCases) {
    PathInfo info;
    files.SetOsErrorCode(0);
    EXPECT_EQ(files.PathStatus(tree.Path(c.name), info), c.status_result) << c.name;
    if (c.status_result == 0) {
      EXPECT_EQ(info.mode & S_IFMT, c.status_type) << c.name;
    } else {
      EXPECT_EQ(files.OsErrorCode(), ENOENT) << c.name;
    }
    files.SetOsErrorCode(0);
    EXPECT_EQ(files.LinkStatus(tree.Path(c.name), info), c.link_result) << c.name;
    if (c.link_result == 0) {
      EXPECT_EQ(info.mode & S_IFMT, c.link_type) << c.name;
    } else {
      EXPECT_EQ(files.OsErrorCode(), ENOENT) << c.name;
    }
  }
  PathInfo info;
  ASSERT_EQ(files.PathStatus(tree.Path("to_file"), info), 0);
  EXPECT_EQ(info.size, 5);
  // A path holding a NUL byte names nothing.
  EXPECT_EQ(files.PathStatus(tree.Path("file") + std::string(1, '\0') + "x", info), -1);
  EXPECT_EQ(files.OsErrorCode(), ENOENT);
}

TEST(OsFilesTest, ReadBytesStopsAtEndOfFileAndSeeksBack) {
  TempTree tree;
  const std::string path = tree.Create("short", "abcdef");
  CapturedErrors errors;
  OsFiles files(RealOsCalls::Instance(), errors);
  const int handle = files.OpenForReading(path, FinalLink::kFollow);
  ASSERT_GE(handle, 0);
  char buffer[16] = {};
  EXPECT_EQ(files.ReadBytes(handle, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(files.ReadBytes(handle, buffer, 16), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(files.ReadBytes(handle, buffer, 16), 0);
  EXPECT_EQ(files.SeekToStart(handle), 0);
  EXPECT_EQ(files.ReadBytes(handle, buffer, 16), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(files.CloseHandle(handle), 0);
  EXPECT_TRUE(errors.lines.empty());
}

// The first read fetches a block from the start of the file; reads after it
// and after going back to the start must give the same bytes as the file,
// for files inside, at and past the block's size.
TEST(OsFilesTest, ReadsAroundTheReadAheadBlock) {
  TempTree tree;
  for (const size_t size : {size_t{0}, size_t{7}, size_t{8}, size_t{65535}, size_t{65536},
                            size_t{65537}, size_t{200000}}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    const std::string path = tree.Create("f" + std::to_string(size), content);
    CapturedErrors errors;
    OsFiles files(RealOsCalls::Instance(), errors);
    const int handle = files.OpenForReading(path, FinalLink::kFollow);
    ASSERT_GE(handle, 0);
    std::string probe(8, '\0');
    EXPECT_EQ(files.ReadBytes(handle, probe.data(), 8),
              static_cast<int64_t>(std::min<size_t>(8, size)));
    // On from the probe without going back, then the whole file again.
    std::string rest(size + 10, '\0');
    const int64_t got_rest = files.ReadBytes(handle, rest.data(), static_cast<int64_t>(size + 10));
    EXPECT_EQ(got_rest, static_cast<int64_t>(size > 8 ? size - 8 : 0));
    EXPECT_EQ(rest.substr(0, static_cast<size_t>(got_rest)),
              content.substr(std::min<size_t>(8, size)));
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(files.SeekToStart(handle), 0);
      std::string all(size, '\0');
      EXPECT_EQ(files.ReadBytes(handle, all.data(), static_cast<int64_t>(size)),
                static_cast<int64_t>(size));
      EXPECT_EQ(all, content);
    }
    EXPECT_EQ(files.CloseHandle(handle), 0);
  }
}

TEST(OsFilesTest, ReadBytesRetriesInterruptedAndShortReads) {
  TempTree tree;
  const std::string content = "0123456789abcdefghij";
  const std::string path = tree.Create("f", content);
  struct Case {
    const char* name;
    std::vector<ScriptedReads::Step> steps;
    int64_t result;
    int error;
  };
  const Case kCases[] = {
      {"interrupted, then whole", {{EINTR, 0}, {EINTR, 0}, {0, 64}}, 20, 0},
      {"three bytes a call", {{0, 3}}, 20, 0},
      {"interrupted between short reads", {{0, 7}, {EINTR, 0}, {0, 7}, {EINTR, 0}, {0, 64}}, 20, 0},
      {"fails part way", {{0, 5}, {EIO, 0}}, -1, EIO},
  };
  for (const Case& c : kCases) {
    ScriptedReads os;
    os.steps = c.steps;
    CapturedErrors errors;
    OsFiles files(os, errors);
    const int handle = files.OpenForReading(path, FinalLink::kFollow);
    ASSERT_GE(handle, 0) << c.name;
    std::string buffer(32, '\0');
    EXPECT_EQ(files.ReadBytes(handle, buffer.data(), 32), c.result) << c.name;
    if (c.result > 0) {
      EXPECT_EQ(buffer.substr(0, 20), content) << c.name;
    }
    if (c.error != 0) {
      EXPECT_EQ(files.OsErrorCode(), c.error) << c.name;
    }
  }
}

// A shortfall at end of file is no error: the code an earlier failure left
// must not be reported as its cause.
TEST(OsFilesTest, ShortReadLeavesNoStaleErrorCode) {
  TempTree tree;
  const std::string path = tree.Create("f", "abc");
  CapturedErrors errors;
  OsFiles files(RealOsCalls::Instance(), errors);
  PathInfo info;
  ASSERT_EQ(files.PathStatus(tree.Path("missing"), info), -1);
  ASSERT_EQ(files.OsErrorCode(), ENOENT);
  const int handle = files.OpenForReading(path, FinalLink::kFollow);
  char buffer[8];
  EXPECT_EQ(files.ReadBytes(handle, buffer, 8), 3);
  EXPECT_EQ(files.OsErrorCode(), 0);
}

// A FIFO is never waited on. Named as it is (no link: the walk's open of an
// entry it found regular, swapped since) it is opened without waiting, and
// a read of it returns at once; reached through a followed link it is not
// opened at all (no writer waiting on it goes on), and its handle tells
// what it is.
TEST(OsFilesTest, OpenNeverWaitsOnAFifo) {
  TempTree tree;
  const std::string path = tree.Path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  tree.Symlink("link", "fifo");
  CapturedErrors errors;
  OsFiles files(RealOsCalls::Instance(), errors);
  {
    const int handle = files.OpenForReading(path, FinalLink::kRefuse);  // no writer: must not wait
    ASSERT_GE(handle, 0);
    // A writer that writes nothing: the read returns at once, as an error.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    char buffer[8];
    EXPECT_LT(files.ReadBytes(handle, buffer, 8), 0);
    EXPECT_EQ(files.OsErrorCode(), EAGAIN);
    close(writer);
    files.CloseHandle(handle);
  }
  for (const std::string& name : {tree.Path("link"), path}) {
    const int handle = files.OpenForReading(name, FinalLink::kFollow);
    ASSERT_GE(handle, 0) << name;
    PathInfo info;
    ASSERT_EQ(files.HandleStatus(handle, info), 0) << name;
    EXPECT_TRUE(S_ISFIFO(info.mode)) << name;
    // No reader has it open: a writer that will not wait is refused.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_LT(writer, 0) << name << ": the FIFO was opened for reading";
    EXPECT_EQ(errno, ENXIO) << name;
    if (writer >= 0) close(writer);
    char buffer[8];
    EXPECT_LT(files.ReadBytes(handle, buffer, 8), 0) << name;
    EXPECT_EQ(files.CloseHandle(handle), 0) << name;
  }
}

// A system without /proc: the reopen of what a link leads to goes by the
// path again, and the link may have been swapped in between (here it is,
// at the failed /proc open). What that open reaches is read only when it is
// the file the link first led to.
class NoProcFs : public ForwardingOsCalls {
 public:
  std::string swap_from, swap_to;  // renamed over each other at the /proc open
  int Open(const char* path, int flags, mode_t mode) override {
    if (std::string_view(path).starts_with("/proc/self/fd/")) {
      if (!swap_from.empty()) std::rename(swap_from.c_str(), swap_to.c_str());
      errno = ENOENT;
      return -1;
    }
    return ForwardingOsCalls::Open(path, flags, mode);
  }
};

TEST(OsFilesTest, WithoutProcALinkIsReadOnlyWhereItFirstLed) {
  for (const bool swapped : {false, true}) {
    TempTree tree;
    tree.Create("first.txt", "first\n");
    tree.Create("other.txt", "other\n");
    tree.Symlink("link", "first.txt");
    tree.Symlink("link.new", "other.txt");
    NoProcFs os;
    if (swapped) {
      os.swap_from = tree.Path("link.new");
      os.swap_to = tree.Path("link");
    }
    CapturedErrors errors;
    OsFiles files(os, errors);
    const int open_before = OpenDescriptorCount();
    const int handle = files.OpenForReading(tree.Path("link"), FinalLink::kFollow);
    ASSERT_GE(handle, 0) << swapped;
    char buffer[16] = {};
    const int64_t n = files.ReadBytes(handle, buffer, sizeof buffer);
    if (swapped) {
      EXPECT_LT(n, 0) << std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "first\n");
    }
    EXPECT_EQ(files.CloseHandle(handle), 0);
    EXPECT_EQ(OpenDescriptorCount(), open_before) << swapped;
  }
}

TEST(OsFilesTest, RegularFileClosesOnExec) {
  TempTree tree;
  const std::string path = tree.Create("f", "x");
  CapturedErrors errors;
  OsFiles files(RealOsCalls::Instance(), errors);
  const int handle = files.OpenForReading(path, FinalLink::kFollow);
  ASSERT_GE(handle, 0);
  EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(OsFilesTest, ReportOsErrorNamesTheCodesMessage) {
  TempTree tree;
  CapturedErrors errors;
  OsFiles files(RealOsCalls::Instance(), errors);
  EXPECT_LT(files.OpenForReading(tree.Path("missing"), FinalLink::kFollow), 0);
  files.ReportOsError("missing");
  files.SetOsErrorCode(EIO);
  files.ReportOsError(
      "a \xFE"
      "b");
  ASSERT_EQ(errors.lines.size(), 2u);
  EXPECT_EQ(errors.lines[0], "missing: No such file or directory");
  EXPECT_EQ(errors.lines[1],
            "a \xFE"
            "b: Input/output error");
  EXPECT_EQ(files.OsErrorCode(), EIO);
}

TEST(OsFilesTest, ClosesOnlyItsOwnHandlesAndTheRestAtTheEnd) {
  TempTree tree;
  const std::string path = tree.Create("f", "x");
  CapturedErrors errors;
  int kept = -1;
  {
    OsFiles files(RealOsCalls::Instance(), errors);
    const int closed = files.OpenForReading(path, FinalLink::kFollow);
    kept = files.OpenForReading(path, FinalLink::kFollow);
    ASSERT_GE(closed, 0);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(files.CloseHandle(closed), 0);
    EXPECT_EQ(files.CloseHandle(closed), -1);
    EXPECT_EQ(files.OsErrorCode(), EBADF);
    EXPECT_EQ(files.CloseHandle(STDERR_FILENO), -1);
    EXPECT_TRUE(IsOpenDescriptor(STDERR_FILENO));
    EXPECT_TRUE(IsOpenDescriptor(kept));
  }
  EXPECT_FALSE(IsOpenDescriptor(kept));
}

// An open and its close leave no descriptor behind, whatever the path
// leads to and whether a link is followed or refused: one left per
// followed link would run a walk out of descriptors.
TEST(OsFilesTest, AnOpenAndItsCloseLeaveNoDescriptorBehind) {
  TempTree tree;
  tree.Create("file", "x");
  tree.Mkdir("dir");
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  for (const char* target : {"file", "dir", "fifo", "missing"}) {
    tree.Symlink(std::string("to_") + target, target);
  }
  CapturedErrors errors;
  OsFiles files(RealOsCalls::Instance(), errors);
  const int open_before = OpenDescriptorCount();
  for (const char* name : {"file", "dir", "fifo", "to_file", "to_dir", "to_fifo", "to_missing"}) {
    for (const FinalLink final_link : {FinalLink::kFollow, FinalLink::kRefuse}) {
      const int handle = files.OpenForReading(tree.Path(name), final_link);
      if (handle >= 0) {
        EXPECT_EQ(files.CloseHandle(handle), 0) << name;
      }
      EXPECT_EQ(OpenDescriptorCount(), open_before) << name;
    }
  }
}

// Opens fail for want of descriptors while `held` stand for those work
// ahead holds.
class HeldDescriptors : public ForwardingOsCalls {
 public:
  int held = 0;
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override {
    if (held > 0) {
      errno = EMFILE;
      return -1;
    }
    return ForwardingOsCalls::OpenAt(dir_fd, path, flags, mode);
  }
};

// An open of the run's own that runs out of descriptors gets back those
// work ahead holds and is made again; one on another thread, or one after
// which nothing could be freed, fails and is noted as short.
TEST(OsFilesTest, AnOpenShortOfDescriptorsReclaimsOnTheRunsThreadOnly) {
  TempTree tree;
  const std::string path = tree.Create("f", "x");
  struct Case {
    const char* name;
    bool frees;           // the reclaimer frees what is held
    bool other_thread;    // the open is made on another thread
    bool opens;           // then the open succeeds
    int reclaimer_calls;  // and the reclaimer was called so often
  };
  const Case kCases[] = {
      {"reclaimed", true, false, true, 1},
      {"nothing to free", false, false, false, 1},
      {"a worker's open", true, true, false, 0},
  };
  for (const Case& c : kCases) {
    HeldDescriptors os;
    os.held = 3;
    ReclaimingCalls calls(os);
    int reclaimer_calls = 0;
    calls.SetReclaimer([&] {
      ++reclaimer_calls;
      if (!c.frees) return false;
      os.held = 0;
      return true;
    });
    CapturedErrors errors;
    OsFiles files(calls, errors);
    int fd = -1;
    auto open = [&] { fd = files.OpenForReading(path, FinalLink::kFollow); };
    if (c.other_thread) {
      std::thread(open).join();
    } else {
      open();
    }
    EXPECT_EQ(fd >= 0, c.opens) << c.name;
    EXPECT_EQ(reclaimer_calls, c.reclaimer_calls) << c.name;
    EXPECT_EQ(files.ran_short_of_descriptors(), !c.opens) << c.name;
    EXPECT_EQ(files.OsErrorCode(), c.opens ? 0 : EMFILE) << c.name;
    files.ForgetShortage();
    EXPECT_FALSE(files.ran_short_of_descriptors()) << c.name;
  }
}

}  // namespace
}  // namespace zovix
