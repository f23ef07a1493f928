// Every operating-system call the walk and the classifier make is failed in
// turn, one run per call, and each run must still end normally: the failure
// gives one of the documented error lines, and every file it did not touch
// is still reported.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/os_calls.h"
#include "tests/support/command_runner.h"
#include "tests/support/path_at.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_lines.h"

namespace trawl::testing {
namespace {

enum class Call {
  kStat,
  kLstat,
  kOpen,
  kStatAt,
  kOpenAt,
  kFstat,
  kRead,
  kSeek,
  kClose,
  kOpenDir,
  kOpenDirFd,
  kReadDir
};

const char* Name(Call c) {
  switch (c) {
    case Call::kStat:
      return "stat";
    case Call::kLstat:
      return "lstat";
    case Call::kOpen:
      return "open";
    case Call::kStatAt:
      return "fstatat";
    case Call::kOpenAt:
      return "openat";
    case Call::kFstat:
      return "fstat";
    case Call::kRead:
      return "read";
    case Call::kSeek:
      return "seek";
    case Call::kClose:
      return "close";
    case Call::kOpenDir:
      return "opendir";
    case Call::kOpenDirFd:
      return "fdopendir";
    case Call::kReadDir:
      return "readdir";
  }
  return "?";
}

// The real calls, counting each kind; the call numbered fail_at of kind
// `target` fails with `error` (or, in short-read mode, every read returns at
// most one byte, and in interrupt mode every other read fails with EINTR).
// A run over a layer derived from the real calls starts no worker threads
// (SafeAcrossThreads), so the test layers here need no lock.
class FaultyOsCalls : public zovix::ForwardingOsCalls {
 public:
  Call target = Call::kStat;
  int fail_at = 0;  // 0: fail nothing
  int error = EIO;
  bool short_reads = false;
  bool interrupt_reads = false;
  std::map<Call, int> counts;

  int Stat(const char* p, struct stat* s) override {
    return Hit(Call::kStat) ? Fail<int>() : ForwardingOsCalls::Stat(p, s);
  }
  int Lstat(const char* p, struct stat* s) override {
    return Hit(Call::kLstat) ? Fail<int>() : ForwardingOsCalls::Lstat(p, s);
  }
  int Open(const char* p, int flags, mode_t mode) override {
    return Hit(Call::kOpen) ? Fail<int>() : ForwardingOsCalls::Open(p, flags, mode);
  }
  int StatAt(int d, const char* p, struct stat* s, int flags) override {
    return Hit(Call::kStatAt) ? Fail<int>() : ForwardingOsCalls::StatAt(d, p, s, flags);
  }
  int OpenAt(int d, const char* p, int flags, mode_t mode) override {
    return Hit(Call::kOpenAt) ? Fail<int>() : ForwardingOsCalls::OpenAt(d, p, flags, mode);
  }
  int Fstat(int fd, struct stat* s) override {
    return Hit(Call::kFstat) ? Fail<int>() : ForwardingOsCalls::Fstat(fd, s);
  }
  ssize_t Read(int fd, void* b, size_t n) override {
    if (Hit(Call::kRead)) return Fail<ssize_t>();
    if (interrupt_reads && (++interrupts_ % 2) == 1) {
      errno = EINTR;
      return -1;
    }
    return ForwardingOsCalls::Read(fd, b, short_reads && n > 1 ? 1 : n);
  }
  off_t Seek(int fd, off_t o, int w) override {
    return Hit(Call::kSeek) ? Fail<off_t>() : ForwardingOsCalls::Seek(fd, o, w);
  }
  int Close(int fd) override {
    if (Hit(Call::kClose)) {
      ForwardingOsCalls::Close(fd);  // the descriptor is gone either way, as on Linux
      return Fail<int>();
    }
    return ForwardingOsCalls::Close(fd);
  }
  DIR* OpenDir(const char* p) override {
    return Hit(Call::kOpenDir) ? Fail<DIR*>() : ForwardingOsCalls::OpenDir(p);
  }
  DIR* OpenDirFd(int fd) override {
    return Hit(Call::kOpenDirFd) ? Fail<DIR*>() : ForwardingOsCalls::OpenDirFd(fd);
  }
  struct dirent* ReadDir(DIR* d) override {
    return Hit(Call::kReadDir) ? Fail<struct dirent*>() : ForwardingOsCalls::ReadDir(d);
  }

 private:
  bool Hit(Call c) { return ++counts[c] == fail_at && c == target; }
  template <typename T>
  T Fail() {
    errno = error;
    if constexpr (std::is_pointer_v<T>) {
      return nullptr;
    } else {
      return static_cast<T>(-1);
    }
  }
  int interrupts_ = 0;
};

// A small tree: three files holding the string, one without, a sub-folder.
class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Create("top/a.txt", "one\nneedle in a\n");
    tree_.Create("top/b.txt", "needle in b\n");
    tree_.Create("top/plain.txt", "nothing here\n");
    tree_.Create("top/sub/c.txt", "x\nneedle in c\n");
  }
  RunOutput Run(FaultyOsCalls& os) {
    RunOptions options;
    options.working_directory = tree_.root();
    options.os = &os;
    return RunTrawl({"-s", "-r", "needle", "top"}, options);
  }
  TempTree tree_;
};

// The lines a failure may give: the host's report ("path: message"), and the
// walk's own error lines.
bool IsDocumentedErrorLine(const std::string& line) {
  auto starts = [&](std::string_view prefix) { return line.rfind(prefix, 0) == 0; };
  if (starts("Error: Unable to access file 'top") || starts("Error: Unable to OPEN file 'top")) {
    return line.back() == '\'';
  }
  // The host's line for a listing it could not finish.
  if (starts("Error: Unable to list directory 'top")) return true;
  // The host's report: the path (or the folder it was listing), ": " and
  // the system's message.
  return starts("top") && line.find(": ") != std::string::npos;
}

// Each file with the hit, and the paths whose failure may hide it.
const std::map<std::string, std::vector<std::string>> kFilesAndFolders = {
    {"a.txt", {"top/a.txt", "top"}},
    {"b.txt", {"top/b.txt", "top"}},
    {"c.txt", {"top/sub/c.txt", "top/sub", "top"}},
};

TEST_F(FaultInjection, CleanRunFindsEveryFile) {
  FaultyOsCalls os;
  RunOutput r = Run(os);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "top/a.txt:2:needle in a\n"
            "top/b.txt:1:needle in b\n"
            "top/sub/c.txt:2:needle in c\n");
}

TEST_F(FaultInjection, EachFailingCallGivesADocumentedLineAndTheWalkGoesOn) {
  for (Call kind :
       {Call::kStat, Call::kLstat, Call::kOpen, Call::kStatAt, Call::kOpenAt, Call::kFstat,
        Call::kRead, Call::kSeek, Call::kClose, Call::kOpenDir, Call::kOpenDirFd, Call::kReadDir}) {
    FaultyOsCalls clean;
    Run(clean);
    const int calls = clean.counts[kind];
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(Name(kind)) + " call " + std::to_string(n));
      FaultyOsCalls os;
      os.target = kind;
      os.fail_at = n;
      RunOutput r = Run(os);
      EXPECT_EQ(r.status, r.err.empty() ? 0 : 2);
      for (const std::string& line : Lines(r.err)) {
        EXPECT_TRUE(IsDocumentedErrorLine(line)) << line;
      }
      // A file the failure did not touch is still reported: a hit line may
      // only be missing when an error line names its file or its folder.
      for (const auto& [file, paths] : kFilesAndFolders) {
        const bool reported = r.out.find(file + ":") != std::string::npos;
        bool named = false;
        for (const std::string& path : paths) {
          named = named || r.err.find(path + "'") != std::string::npos ||
                  r.err.find(path + ":") != std::string::npos;
        }
        EXPECT_TRUE(reported || named) << file << " lost without a word\nerr:\n" << r.err;
      }
    }
  }
}

TEST_F(FaultInjection, ShortReadsAndInterruptedReadsChangeNothing) {
  FaultyOsCalls clean;
  const RunOutput expected = Run(clean);
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode == 0 ? "short reads" : "EINTR");
    FaultyOsCalls os;
    os.short_reads = mode == 0;
    os.interrupt_reads = mode == 1;
    RunOutput r = Run(os);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.out);
  }
}

// Changes a file the moment the walk reaches it at `when`.
class ChangingOsCalls : public zovix::ForwardingOsCalls {
 public:
  enum class When {
    kFirstLook,  // its first status or open: after its listing, before any look
    kOpen,       // its first open: after any status taken by name
    kRead,       // the first read of it: after every status, the opened one's too
  };
  std::string path;
  When when = When::kOpen;
  std::function<void()> change;

  int StatAt(int d, const char* p, struct stat* s, int flags) override {
    if (when == When::kFirstLook) Maybe(PathAt(d, p));
    return ForwardingOsCalls::StatAt(d, p, s, flags);
  }
  int OpenAt(int d, const char* p, int flags, mode_t mode) override {
    if (when != When::kRead) Maybe(PathAt(d, p));
    const int fd = ForwardingOsCalls::OpenAt(d, p, flags, mode);
    // A pipe opened, reached other than by its own name or through a link
    // (O_PATH opens nothing a writer waiting on it would see).
    if ((flags & O_PATH) == 0 && IsPipe(fd) && (PathAt(d, p) != path || IsLink(d, p))) {
      opened_pipe = true;
    }
    if (fd >= 0 && PathAt(d, p) == path) path_fd_ = fd;
    return fd;
  }
  int Open(const char* p, int flags, mode_t mode) override {
    const int fd = ForwardingOsCalls::Open(p, flags, mode);
    if ((flags & O_PATH) == 0 && IsPipe(fd) && p != path) opened_pipe = true;
    return fd;
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    if (when == When::kRead && fd == path_fd_) Maybe(path);
    return ForwardingOsCalls::Read(fd, buffer, count);
  }
  int Close(int fd) override {
    if (fd == path_fd_) path_fd_ = -1;
    return ForwardingOsCalls::Close(fd);
  }
  bool opened_pipe = false;

 private:
  bool IsLink(int d, const char* p) {
    struct stat st {};
    return ForwardingOsCalls::StatAt(d, p, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  }
  bool IsPipe(int fd) {
    struct stat st {};
    return fd >= 0 && ForwardingOsCalls::Fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
  }
  void Maybe(const std::string& p) {
    if (!done_ && path == p) {
      done_ = true;
      change();
    }
  }
  bool done_ = false;
  int path_fd_ = -1;
};

// A folder far above the one being walked is let go and opened again by its
// path when the walk comes back to it: one replaced meanwhile by another
// folder is not searched as if it were the one listed, and the walk goes on
// after one line.
TEST(FileChangesDuringTheWalk, AFolderReplacedWhileItWasLetGoEndsItsLevel) {
  TempTree tree;
  // Each level's file comes before its folder, so that only c has entries
  // left when the walk comes back to it.
  std::string deep = "c/d";
  for (int i = 0; i < 30; ++i) {
    tree.Create(deep + "/a", "needle " + std::to_string(i) + "\n");
    deep += "/d";
  }
  tree.Create("c/z.txt", "needle in the folder listed\n");
  tree.Create("after.txt", "needle after\n");
  ChangingOsCalls os;
  os.path = deep.substr(0, deep.size() - 2) + "/a";  // the deepest file
  os.when = ChangingOsCalls::When::kFirstLook;
  os.change = [&] {
    ASSERT_EQ(rename(tree.Path("c").c_str(), tree.Path("c-moved").c_str()), 0);
    tree.Create("c/z.txt", "needle in the replacement\n");
  };
  RunOptions options;
  options.working_directory = tree.root();
  options.os = &os;
  const RunOutput r = RunTrawl({"-s", "-r", "needle", "c", "after.txt"}, options);
  EXPECT_EQ(r.err,
            "Error: Folder 'c' was replaced while it was walked; the rest of it is not searched\n");
  EXPECT_EQ(r.out.find("replacement"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("in the folder listed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a:1:needle 29\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after.txt:1:needle after\n"), std::string::npos) << r.out;
}

TEST(FileChangesDuringTheWalk, ShrunkGrownAndRemovedFiles) {
  struct Case {
    const char* name;
    ChangingOsCalls::When when;
    std::function<void(const std::string&)> change;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"shrinks after its status", ChangingOsCalls::When::kRead,
       [](const std::string& f) {
         ASSERT_EQ(truncate(f.c_str(), 3), 0);
         std::ofstream(f, std::ios::app) << "needle\n";
       },
       "t/a.txt:1:hayneedle\n", ""},  // searched as what it holds now, to the size it had
      {"grows after its status", ChangingOsCalls::When::kRead,
       [](const std::string& f) {
         int fd = open(f.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "needle\n", 7), 7);
         close(fd);
       },
       "", ""},  // only the first `size` bytes are read: the new line is not seen
      {"removed after its listing", ChangingOsCalls::When::kFirstLook,
       [](const std::string& f) { ASSERT_EQ(unlink(f.c_str()), 0); }, "",
       "t/a.txt: No such file or directory\nError: Unable to access file 't/a.txt'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string file = tree.Create("t/a.txt", "hay and more hay\n");
    tree.Create("t/b.txt", "needle\n");
    ChangingOsCalls os;
    os.path = "t/a.txt";
    os.when = c.when;
    os.change = [&] { c.change(file); };
    RunOptions options;
    options.working_directory = tree.root();
    options.os = &os;
    RunOutput r = RunTrawl({"-s", "-r", "needle", "t"}, options);
    EXPECT_EQ(r.status, r.err.empty() ? 0 : 2);
    EXPECT_EQ(r.out, c.out + "t/b.txt:1:needle\n");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace trawl::testing

namespace trawl::testing {
namespace {

// An entry swapped between the walk's look at its status and its open:
// for a folder, a link out of the tree; for a file, a link to a pipe or
// out of the tree, or a pipe itself; for a link to a file, one to a pipe.
// Nothing outside the tree is listed or read, the pipe is never opened
// through a link, and the walk goes on.
TEST(SwapsDuringTheWalk, NothingOutsideTheTreeIsReachedAndNoPipeIsRead) {
  struct Case {
    const char* name;
    const char* swapped;  // the entry swapped, inside t/
    std::function<void(TempTree&)> swap;
    std::string err;
    ChangingOsCalls::When when = ChangingOsCalls::When::kOpen;
  };
  auto to_link = [](const char* entry, const char* target) {
    return [entry, target](TempTree& tree) {
      const std::string path = tree.Path(std::string("t/") + entry);
      ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
      ASSERT_EQ(symlink(tree.Path(target).c_str(), path.c_str()), 0);
    };
  };
  const std::vector<Case> cases = {
      {"folder swapped for a link out of the tree", "d", to_link("d", "outside"),
       "t/d: Not a directory\nError: Unable to OPEN file 't/d'\n"},
      {"file swapped for a link to a pipe", "f.txt", to_link("f.txt", "pipe"),
       "t/f.txt: Too many levels of symbolic links\nError: Unable to access file 't/f.txt'\n"},
      {"file swapped for a link out of the tree", "f.txt", to_link("f.txt", "outside/secret.txt"),
       "t/f.txt: Too many levels of symbolic links\nError: Unable to access file 't/f.txt'\n"},
      {"link to a file swapped for a link to a pipe", "l.txt", to_link("l.txt", "pipe"),
       "Error: Unknown file type for file 't/l.txt'\n"},
      {"file swapped for a pipe", "f.txt",
       [](TempTree& tree) {
         const std::string path = tree.Path("t/f.txt");
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       "Error: Unknown file type for file 't/f.txt'\n"},
      // Swapped once its first bytes were read, so after the walk opened it
      // and saw a hashed file: the open of it as a database file.
      {"hashed file swapped for a link to one out of the tree", "h", to_link("h", "outside/h"),
       "Error: Unable to OPEN file 't/h'\n", ChangingOsCalls::When::kRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Create("t/d/in.txt", "needle in d\n");
    tree.Create("t/f.txt", "needle in f\n");
    tree.Create("t/g.txt", "needle in g\n");
    tree.Symlink("t/l.txt", "g.txt");
    tree.Create("t/z.txt", "needle in z\n");
    tree.Create("outside/secret.txt", "needle outside\n");
    tree.CreateHashedFile("t/h", {{"K", "needle in h"}});
    tree.CreateHashedFile("outside/h", {{"K", "needle outside"}});
    ASSERT_EQ(mkfifo(tree.Path("pipe").c_str(), 0600), 0);
    ChangingOsCalls os;
    os.path = std::string("t/") + c.swapped;
    os.when = c.when;
    os.change = [&] { c.swap(tree); };
    RunOptions options;
    options.working_directory = tree.root();
    options.os = &os;
    RunOutput r = RunTrawl({"-s", "-r", "needle", "t"}, options);
    EXPECT_EQ(r.status, r.err.empty() ? 0 : 2);
    EXPECT_EQ(r.out.find("outside"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("needle in z"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(os.opened_pipe) << "the pipe was opened";
  }
}

}  // namespace
}  // namespace trawl::testing

namespace trawl::testing {
namespace {

// Gives every listed entry the type `type` in place of the one the system
// listed (DT_UNKNOWN, as some file systems list everything, or a wrong
// type), or leaves the listed types with kListed. Every folder also acts as
// t/locked does for a user: it can be listed but nothing in it looked at
// (read permission without search permission).
class RetypingOsCalls : public zovix::ForwardingOsCalls {
 public:
  static constexpr int kListed = -1;
  explicit RetypingOsCalls(int type) : type_(type) {}
  struct dirent* ReadDir(DIR* dir) override {
    struct dirent* entry = ForwardingOsCalls::ReadDir(dir);
    if (entry != nullptr && type_ != kListed) entry->d_type = static_cast<unsigned char>(type_);
    return entry;
  }
  int StatAt(int d, const char* p, struct stat* s, int flags) override {
    if (Locked(d, p)) return Deny();
    return ForwardingOsCalls::StatAt(d, p, s, flags);
  }
  int OpenAt(int d, const char* p, int flags, mode_t mode) override {
    if (Locked(d, p)) return Deny();
    return ForwardingOsCalls::OpenAt(d, p, flags, mode);
  }

 private:
  static bool Locked(int d, const char* p) {
    return std::string_view(p) != "." && PathAt(d, p).starts_with("t/locked/");
  }
  static int Deny() {
    errno = EACCES;
    return -1;
  }
  int type_;
};

// The walk takes a listed type only as a hint: with no types listed it
// reports exactly what it reports with them (a folder that can be listed but
// whose entries cannot be looked at included), and with wrong types it
// still opens only what lies in the tree, follows no link in place of a
// listed file and opens no pipe.
TEST(ListedTypes, AreOnlyAHint) {
  TempTree tree;
  tree.Create("t/a.txt", "needle in a\n");
  tree.Create("t/d/in.txt", "needle in d\n");
  tree.Create("t/d/hashed", "");
  tree.CreateHashedFile("t/h", {{"k1", "needle in h"}});
  tree.Create("outside/secret.txt", "needle outside\n");
  tree.Symlink("t/link.txt", "a.txt");
  tree.LinkDir("t/linked", tree.Path("outside"));
  ASSERT_EQ(mkfifo(tree.Path("t/pipe").c_str(), 0600), 0);
  tree.Create("t/locked/needle.txt", "needle in locked\n");
  tree.Create("t/locked/needle/in.txt", "needle deeper\n");
  const std::vector<std::vector<std::string>> commands = {{"-s", "-r", "needle", "t"},
                                                          {"-s", "-l", "needle", "t"},
                                                          {"-s", "-k", "needle", "t"},
                                                          {"needle", "t/a.txt", "t/d", "t/pipe"}};
  for (const auto& words : commands) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    RunOptions options;
    options.working_directory = tree.root();
    RetypingOsCalls as_listed(RetypingOsCalls::kListed);
    options.os = &as_listed;
    const RunOutput listed = RunTrawl(words, options);
    RetypingOsCalls unknown(DT_UNKNOWN);
    options.os = &unknown;
    const RunOutput unlisted = RunTrawl(words, options);
    EXPECT_EQ(listed.out, unlisted.out);
    EXPECT_EQ(listed.err, unlisted.err);
    EXPECT_EQ(listed.status, unlisted.status);
    for (unsigned char wrong : {DT_REG, DT_DIR}) {
      RetypingOsCalls lying(wrong);
      options.os = &lying;
      const RunOutput r = RunTrawl(words, options);
      EXPECT_EQ(r.out.find("outside"), std::string::npos) << r.out;
      EXPECT_EQ(r.status, r.err.empty() ? (r.out.empty() ? 1 : 0) : 2) << r.err;
    }
  }
}

}  // namespace
}  // namespace trawl::testing
