// zvx import and export with each of their system calls failed in turn, one
// run per call, through the seam that the commands and the store share:
// every run ends with its error lines or succeeds, and nothing is lost.
// An import leaves the hashed file as it was or holds every file (none is
// passed over in silence); an export leaves each file old or new, never a
// part, with its permissions, and no temporary file behind.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "tests/support/temp_tree.h"
#include "tests/zvx/captured_console.h"
#include "tools/zvx/commands.h"

namespace zvx {
namespace {

using testing::CapturedConsole;
using trawl::testing::ReadFile;
using trawl::testing::TempTree;
using Records = std::map<std::string, std::string>;

// The call numbered fail_at (1-based, over every call that can fail)
// fails with EIO; a close still closes, as on Linux.
class FailNthCall : public zovix::ForwardingOsCalls {
 public:
  explicit FailNthCall(int fail_at) : fail_at_(fail_at) {}
  // False means the run ended before it reached call fail_at_, so nothing was made to fail. The
  // loops below take that as the sign that every call has had its turn.
  bool hit() const { return calls_ >= fail_at_; }

  // The overrides wrap the real call in a lambda so that Or can count it first. When its number is
  // the chosen one, the lambda is not run and the file system stays untouched.
  int Stat(const char* p, struct stat* s) override {
    return Or(-1, [&] { return Base::Stat(p, s); });
  }
  int Lstat(const char* p, struct stat* s) override {
    return Or(-1, [&] { return Base::Lstat(p, s); });
  }
  int Open(const char* p, int f, mode_t m) override {
    return Or(-1, [&] { return Base::Open(p, f, m); });
  }
  int StatAt(int d, const char* p, struct stat* s, int f) override {
    return Or(-1, [&] { return Base::StatAt(d, p, s, f); });
  }
  int OpenAt(int d, const char* p, int f, mode_t m) override {
    return Or(-1, [&] { return Base::OpenAt(d, p, f, m); });
  }
  // The failure value carries the type: Or returns T, so a plain -1 would make T an int and narrow
  // the byte counts of the calls that succeed.
  ssize_t Read(int fd, void* b, size_t n) override {
    return Or(ssize_t{-1}, [&] { return Base::Read(fd, b, n); });
  }
  ssize_t Pread(int fd, void* b, size_t n, off_t o) override {
    return Or(ssize_t{-1}, [&] { return Base::Pread(fd, b, n, o); });
  }
  ssize_t Write(int fd, const void* b, size_t n) override {
    return Or(ssize_t{-1}, [&] { return Base::Write(fd, b, n); });
  }
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t o) override {
    return Or(ssize_t{-1}, [&] { return Base::Pwrite(fd, b, n, o); });
  }
  int Fstat(int fd, struct stat* s) override {
    return Or(-1, [&] { return Base::Fstat(fd, s); });
  }
  // The real close comes before the count, since a skipped one would leak a descriptor in the run
  // that fails here.
  int Close(int fd) override {
    const int rc = Base::Close(fd);
    return Or(-1, [&] { return rc; });
  }
  // The cast gives Or a DIR* to return; a bare nullptr would make T nullptr_t, which cannot hold
  // the real result.
  DIR* OpenDirFd(int fd) override {
    return Or(static_cast<DIR*>(nullptr), [&] { return Base::OpenDirFd(fd); });
  }
  // The end of a folder is a null pointer too, so only errno tells the two apart. A caller that
  // did not look at it would take the failure for the end and miss files.
  struct dirent* ReadDir(DIR* d) override {
    return Or(static_cast<struct dirent*>(nullptr), [&] { return Base::ReadDir(d); });
  }
  int Fdatasync(int fd) override {
    return Or(-1, [&] { return Base::Fdatasync(fd); });
  }
  int Fsync(int fd) override {
    return Or(-1, [&] { return Base::Fsync(fd); });
  }
  int Ftruncate(int fd, off_t n) override {
    return Or(-1, [&] { return Base::Ftruncate(fd, n); });
  }
  int Flock(int fd, int op) override {
    return Or(-1, [&] { return Base::Flock(fd, op); });
  }
  int MakeDir(const char* p, mode_t m) override {
    return Or(-1, [&] { return Base::MakeDir(p, m); });
  }
  int RenameAt(int fd, const char* f, int td, const char* t) override {
    return Or(-1, [&] { return Base::RenameAt(fd, f, td, t); });
  }
  int UnlinkAt(int d, const char* p, int f) override {
    return Or(-1, [&] { return Base::UnlinkAt(d, p, f); });
  }
  int Fchmod(int fd, mode_t m) override {
    return Or(-1, [&] { return Base::Fchmod(fd, m); });
  }

 private:
  using Base = zovix::ForwardingOsCalls;
  // Counts first, then compares. With fail_at_ 3, calls 1 and 2 go through, call 3 returns the
  // failure with errno set, and call 4 goes through again, so the cleanup after an error runs on
  // working calls.
  template <typename T, typename Call>
  T Or(T failure, Call call) {
    if (++calls_ != fail_at_) return call();
    errno = EIO;
    return failure;
  }
  int fail_at_;
  // One count for all the overrides, so a number is a place in the whole run, whatever the kind of
  // call. It is not reset: each run needs a new object.
  int calls_ = 0;
};

// Opens the file without the failing calls, so what it reads is the state on disk. If the file
// does not open, the test is marked failed and an empty map comes back.
Records RecordsOf(const std::string& path) {
  std::unique_ptr<zovix::hashed::Reader> r;
  EXPECT_TRUE(zovix::hashed::Reader::Open(path, &r).ok());
  Records out;
  if (!r) return out;
  auto cursor = r->NewKeyCursor();
  zovix::DynArray key, record;
  for (bool done = false;;) {
    EXPECT_TRUE(cursor->Next(&key, &done).ok());
    if (done) break;
    EXPECT_TRUE(r->Get(key.str(), &record).ok());
    out[key.str()] = record.str();
  }
  return out;
}

// Error lines: each one "zvx: ...", one line.
void ExpectErrorLines(const std::string& err, int n) {
  // A run that fails without a word is a failure of the test too.
  EXPECT_FALSE(err.empty()) << "call " << n;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    // This has to stop the function: npos + 1 wraps to 0, and the loop would start again from the
    // first line without end.
    ASSERT_NE(end, std::string::npos) << err;
    EXPECT_EQ(err.compare(at, 5, "zvx: "), 0) << "call " << n << ": " << err;
    at = end + 1;
  }
}

// A ceiling for the loops, which otherwise stop only when a run makes fewer than n calls. Reaching
// it leaves ended false and fails the test.
constexpr int kMostCalls = 5000;

// Run n fails call n. If the import makes 80 calls, runs 1 to 80 each meet one failure, and run 81
// meets none, ends the loop and must import everything.
TEST(TransferFaults, AnImportThatFailsAnywhereImportsNothing) {
  TempTree tree;
  // "old" has no file in the folder and must survive an import, while "b" has one and must be
  // replaced. That makes the two allowed end states differ in both ways.
  const Records before = {{"old", "kept"}, {"b", "replaced\xFEnot"}};
  const std::string path = tree.CreateHashedFile("F", before);
  const std::string file = ReadFile(path);
  Records all = before;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "k" + std::to_string(i);
    tree.Create("in/" + name, "line " + std::to_string(i) + "\nsecond\n");
    all[name] = "line " + std::to_string(i) + "\xFEsecond";
  }
  tree.Create("in/b", "new b\n");
  all["b"] = "new b";
  bool ended = false;
  for (int n = 1; n <= kMostCalls && !ended; ++n) {
    // A run that succeeded has changed the file, so the saved bytes are put back; otherwise later
    // runs would start from the imported state.
    tree.Create("F", file);  // as it was before the import
    FailNthCall os(n);
    CapturedConsole console;
    const Context c{console, {tree.root()}, kMaxRecordBytes, os};
    const int status = Import(c, Name{"F"}, tree.Path("in"));
    // Taken before the checks, which then apply to the last, undisturbed run as well.
    ended = !os.hit();
    // Success is allowed even when a call failed, but then it must be complete: no error line and
    // all the records.
    if (status == kExitOk) {
      EXPECT_EQ(console.err, "") << "call " << n;
      EXPECT_EQ(RecordsOf(path), all) << "call " << n;
    } else {
      EXPECT_EQ(status, kExitError) << "call " << n;
      ExpectErrorLines(console.err, n);
      // An import stands or falls as a whole, so it has one error to tell. An export may fail on
      // several files and is not held to one line.
      EXPECT_EQ(std::count(console.err.begin(), console.err.end(), '\n'), 1) << console.err;
      // Nothing, or everything when only a sync after the commit failed
      // (the store promises one state or the other, never a part).
      const Records now = RecordsOf(path);
      EXPECT_TRUE(now == before || now == all) << "call " << n << ": " << console.err;
    }
    std::vector<std::string> problems;
    EXPECT_TRUE(zovix::hashed::CheckFile(path, &problems).ok()) << "call " << n;
  }
  EXPECT_TRUE(ended) << "the import makes more than " << kMostCalls << " calls";
}

TEST(TransferFaults, AnExportThatFailsAnywhereLeavesEachFileOldOrNew) {
  TempTree tree;
  const std::string path =
      tree.CreateHashedFile("F", {{"a", "one\xFEtwo"}, {"b", "bee"}, {"c", "sea"}});
  const std::map<std::string, std::string> exported = {
      {"a", "one\ntwo\n"}, {"b", "bee\n"}, {"c", "sea\n"}};
  bool ended = false;
  for (int n = 1; n <= kMostCalls && !ended; ++n) {
    // A new folder for each run, so that files from an earlier run cannot pass for results of this
    // one. The hashed file is only read and is made once.
    TempTree out;
    const std::string dir = out.Path("out");
    // "b" is there beforehand and will be replaced; "a" and "c" will be new. This also makes the
    // folder, so it can be listed below even when the export fails early.
    out.Create("out/b", "old b\n");
    // Differs from the 0644 that a new file gets under the common umask 022, so a replacement that
    // lost the permissions would show.
    chmod(out.Path("out/b").c_str(), 0640);
    FailNthCall os(n);
    CapturedConsole console;
    const Context c{console, {tree.root()}, kMaxRecordBytes, os};
    const int status = Export(c, Name{"F"}, dir);
    ended = !os.hit();
    if (status == kExitOk) {
      EXPECT_EQ(console.err, "") << "call " << n;
    } else {
      ExpectErrorLines(console.err, n);
    }
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    for (const struct dirent* e; (e = readdir(d)) != nullptr;) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // A temporary file has a name that is not among the keys and is caught here.
      ASSERT_TRUE(exported.count(name)) << "call " << n << ": left " << name;
      const std::string content = ReadFile(dir + "/" + name);
      // Only "b" had content before, so it alone may be old. Any other file that is there must be
      // whole.
      const bool old = name == "b" && content == "old b\n";
      EXPECT_TRUE(old || content == exported.at(name)) << "call " << n << ": " << name;
      // Old content is excused by a reported failure, not by a run that claims success.
      EXPECT_FALSE(old && status == kExitOk) << "call " << n;
    }
    closedir(d);
    struct stat st {};
    ASSERT_EQ(stat(out.Path("out/b").c_str(), &st), 0);
    // Holds whether "b" was replaced or left alone; the mask takes in the set-id and sticky bits
    // too.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "call " << n;
  }
  EXPECT_TRUE(ended) << "the export makes more than " << kMostCalls << " calls";
}

}  // namespace
}  // namespace zvx
