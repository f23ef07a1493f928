// ClassifyPath and ErrorLine over real files in a temporary tree, through
// the FakeHost's real operating-system services; a few host overrides make
// what a real file system cannot produce on demand (a file that shrinks or
// grows between status and read, a read that fails, odd mode bits).
#include "trawl/classify/classify_path.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"
#include "tests/support/permissions.h"
#include "tests/support/temp_tree.h"

namespace trawl {
namespace {

using testing::FakeHost;
using testing::PermissionsBind;
using testing::TempTree;
using zovix::DynArray;

constexpr char kAM = '\xFE';

// Number of file descriptors this process holds open.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// A file's bytes as the loaded record holds them: line feeds and marks
// swapped, so that only a line feed ends a line.
std::string Marks(std::string text) {
  for (char& c : text) {
    if (c == '\n') {
      c = kAM;
    } else if (c == kAM) {
      c = '\n';
    }
  }
  return text;
}

std::string Unmarked(std::string text) {
  for (char& c : text) {
    if (c == kAM) c = '\n';
  }
  return text;
}

// A watch that never has enough and keeps the bytes each block brought.
class ShownBlocks final : public LoadWatch {
 public:
  explicit ShownBlocks(bool whole) : whole_(whole) {}
  bool Enough(std::string_view loaded, size_t new_bytes, bool last) override {
    fresh += loaded.substr(loaded.size() - new_bytes);
    done = last;
    return false;
  }
  bool NeedsWholeFile() const override { return whole_; }
  size_t Overlap() const override { return 4; }

  std::string fresh;
  bool done = false;

 private:
  bool whole_;
};

// Every regular-file case, in both modes: result and record.
TEST(ClassifyPathTest, RegularFilesInBothModes) {
  TempTree tree;
  const std::string big_hashed = std::string("ZVX__HS\x01") + std::string(2'097'200, 'h');
  // Lines of every length from 0 to 40 bytes, so that line feeds fall on
  // every offset of a 16-byte block, with carriage returns and mark bytes
  // that must stay as they are.
  std::string mixed;
  for (int length = 0; length <= 40; ++length) {
    for (int i = 0; i < length; ++i) mixed.push_back("ab\r\xFD\xFE\x0B"[(length + i) % 6]);
    mixed.push_back('\n');
  }
  mixed += "tail without line feed";
  struct Case {
    const char* name;
    std::string content;
    PathType load_type;
    std::string load_record;
    PathType no_load_type;
  };
  const Case kCases[] = {
      {"lines", "a\nb\n", PathType::kPlainFile, Marks("a\nb\n"), PathType::kPlainFile},
      {"no final line feed", "one\ntwo", PathType::kPlainFile, Marks("one\ntwo"),
       PathType::kPlainFile},
      {"carriage returns stay", "a\r\nb\r\n", PathType::kPlainFile, Marks("a\r\nb\r\n"),
       PathType::kPlainFile},
      // Value and sub-value marks stay; an attribute mark, which would end
      // a line that no line feed ends, changes places with the line feed.
      {"mark bytes stay, the attribute mark swapped", "x\xFDy\xFCz\xFE", PathType::kPlainFile,
       "x\xFDy\xFCz\n", PathType::kPlainFile},
      {"empty", "", PathType::kPlainFile, "", PathType::kPlainFile},
      {"line feeds at every offset", mixed, PathType::kPlainFile, Marks(mixed),
       PathType::kPlainFile},
      {"only line feeds", std::string(100, '\n'), PathType::kPlainFile, std::string(100, kAM),
       PathType::kPlainFile},
      {"signature alone is too short", "ZVX__HS", PathType::kPlainFile, "ZVX__HS",
       PathType::kPlainFile},
      {"signature and one byte", "ZVX__HSx", PathType::kHashedFile, "", PathType::kHashedFile},
      {"near-miss signature", "ZVX__HTxxxx", PathType::kPlainFile, "ZVX__HTxxxx",
       PathType::kPlainFile},
      {"hashed file over the limit", big_hashed, PathType::kHashedFile, "", PathType::kHashedFile},
      {"exactly the limit", std::string(2'097'152, 'q'), PathType::kPlainFile,
       std::string(2'097'152, 'q'), PathType::kPlainFile},
      {"one byte over the limit", std::string(2'097'153, 'q'), PathType::kTooLarge, "",
       PathType::kPlainFile},
  };
  for (const Case& c : kCases) {
    const std::string path = tree.Create(c.name, c.content);
    FakeHost host;
    DynArray record("stale");
    EXPECT_EQ(ClassifyPath(host, path, record, false), c.load_type) << c.name;
    EXPECT_TRUE(record.view() == c.load_record) << c.name;
    record.assign("stale");
    EXPECT_EQ(ClassifyPath(host, path, record, true), c.no_load_type) << c.name;
    EXPECT_EQ(record.view(), "") << c.name;
    EXPECT_EQ(host.err(), "") << c.name;
  }
}

// Paths that are not regular files are classified by their status alone:
// nothing is opened, so a pipe cannot block and a device is never read.
TEST(ClassifyPathTest, OtherKindsOfPath) {
  TempTree tree;
  tree.Create("file", "content\n");
  tree.Mkdir("dir");
  tree.LinkDir("dir-link", tree.Path("dir"));
  tree.Symlink("file-link", tree.Path("file"));
  tree.Symlink("dangling", tree.Path("nothing"));
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  tree.Symlink("fifo-link", tree.Path("fifo"));

  // A socket's type bits (0xC000) hold the directory bit.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = tree.Path("sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    PathType type;
    std::string record;
    std::string err;
  };
  const Case kCases[] = {
      {tree.Path("dir"), PathType::kDirectory, "", ""},
      {tree.Path("dir-link"), PathType::kLinkedDirectory, "", ""},
      {tree.Path("dir-link") + "/", PathType::kDirectory, "", ""},
      {tree.Path("file-link"), PathType::kPlainFile, Marks("content\n"), ""},
      {tree.Path("dangling"), PathType::kNoAccess, "",
       tree.Path("dangling") + ": No such file or directory\n"},
      {tree.Path("missing"), PathType::kNoAccess, "",
       tree.Path("missing") + ": No such file or directory\n"},
      {tree.Path("file") + "/x", PathType::kNoAccess, "",
       tree.Path("file") + "/x: Not a directory\n"},
      {"", PathType::kNoAccess, "", "No such file or directory\n"},  // as perror
      {"/dev/null", PathType::kSpecialFile, "", ""},
      {tree.Path("fifo"), PathType::kUnknownType, "", ""},
      {tree.Path("fifo-link"), PathType::kUnknownType, "", ""},
      {socket_path, PathType::kDirectory, "", ""},
  };
  const int descriptors = OpenDescriptors();
  for (const Case& c : kCases) {
    for (bool no_load : {false, true}) {
      FakeHost host;
      DynArray record("stale");
      // Without loading, a link is its name whatever it points at: a
      // dangling one is a plain file, and no error.
      const bool name_only = no_load && c.path == tree.Path("dangling");
      EXPECT_EQ(ClassifyPath(host, c.path, record, no_load),
                name_only ? PathType::kPlainFile : c.type)
          << c.path << " no_load " << no_load;
      EXPECT_TRUE(record.view() == (no_load ? "" : c.record)) << c.path << " no_load " << no_load;
      EXPECT_EQ(host.err(), name_only ? "" : c.err) << c.path << " no_load " << no_load;
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a handle was left open";
  close(sock);
}

TEST(ClassifyPathTest, UnreadableFileIsNoAccessInBothModes) {
  PermissionsBind permissions_bind;
  TempTree tree;
  const std::string path = tree.Create("secret", "x");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  for (bool no_load : {false, true}) {
    FakeHost host;
    DynArray record;
    EXPECT_EQ(ClassifyPath(host, path, record, no_load), PathType::kNoAccess);
    EXPECT_EQ(host.err(), path + ": Permission denied\n");
  }
}

// A host whose status and reads of one file can be bent.
class BendingHost : public FakeHost {
 public:
  std::string path;         // the file whose status is bent
  int64_t size_change = 0;  // added to the size the status reports
  uint32_t mode = 0;        // when set, the mode the status reports
  bool link_status_fails = false;
  int whole_read_errno = 0;  // when set, reads of more than 8 bytes fail so

  // Both looks at the status are bent alike: the path's own (the first,
  // for a file that is no link) and its target's.
  int PathStatus(std::string_view p, zovix::PathInfo& info) override {
    return Bend(p, info, FakeHost::PathStatus(p, info));
  }
  int LinkStatus(std::string_view p, zovix::PathInfo& info) override {
    if (link_status_fails && p == path) {
      SetOsErrorCode(EACCES);
      return -1;
    }
    return Bend(p, info, FakeHost::LinkStatus(p, info));
  }
  int64_t ReadBytes(int handle, char* buffer, int64_t count) override {
    if (whole_read_errno != 0 && count > 8) {
      SetOsErrorCode(whole_read_errno);
      return -1;
    }
    return FakeHost::ReadBytes(handle, buffer, count);
  }

 private:
  int Bend(std::string_view p, zovix::PathInfo& info, int result) const {
    if (result == 0 && p == path) {
      info.size += size_change;
      if (mode != 0) info.mode = mode;
    }
    return result;
  }
};

// The size is taken once, from the status: a file that has grown since is
// read to its first size bytes, one whose read meets its end sooner (it has
// shrunk, or it is a /sys file whose status says 4096) is what the read
// found, in every kind of read, and a read that fails is an access error
// with the error code's own report.
TEST(ClassifyPathTest, FileChangingBetweenStatusAndRead) {
  TempTree tree;
  const std::string path = tree.Create("moving", "0123456789\n");
  struct Case {
    const char* name;
    int64_t size_change;
    int read_errno;
    int stale_errno;  // an error code left by an earlier call
    PathType type;
    std::string record;
    std::string err;
  };
  const Case kCases[] = {
      {"grown", -5, 0, 0, PathType::kPlainFile, "012345", ""},
      {"shrunk", +5, 0, 0, PathType::kPlainFile, Marks("0123456789\n"), ""},
      {"shrunk after an earlier failure", +5, 0, ENOENT, PathType::kPlainFile,
       Marks("0123456789\n"), ""},
      {"read fails", 0, EISDIR, 0, PathType::kNoAccess, "", path + ": Is a directory\n"},
  };
  // The one whole read, and the watched reads of a caller that keeps line
  // feeds: into a record of the whole file, and through a window.
  struct Read {
    const char* name;
    bool watched;
    bool whole;
  };
  const Read kReads[] = {{"whole read", false, true},
                         {"watched, whole file", true, true},
                         {"watched, through a window", true, false}};
  const int descriptors = OpenDescriptors();
  for (const Case& c : kCases) {
    for (const Read& read : kReads) {
      const std::string label = std::string(c.name) + ", " + read.name;
      BendingHost host;
      host.path = path;
      host.size_change = c.size_change;
      host.whole_read_errno = c.read_errno;
      host.SetOsErrorCode(c.stale_errno);
      DynArray record("stale");
      ShownBlocks watch(read.whole);
      EXPECT_EQ(
          ClassifyPath(host, path, record, false, read.watched, read.watched ? &watch : nullptr),
          c.type)
          << label;
      const std::string content = read.watched ? Unmarked(c.record) : c.record;
      EXPECT_EQ(record.view(), content) << label;
      EXPECT_EQ(host.err(), c.err) << label;
      if (read.watched && c.type == PathType::kPlainFile) {
        EXPECT_EQ(watch.fresh, content) << label << ": the bytes the watch was shown";
        EXPECT_TRUE(watch.done) << label << ": the last block was not shown as the last";
      }
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a handle was left open";
}

// A file that has shrunk to the very end of a block of the watched read
// (64 KiB, then 64 + 128 KiB) ends there: the read after that block finds
// nothing, and the file is every byte it holds, the last block shown as the
// last.
TEST(ClassifyPathTest, FileShrunkToTheEndOfABlockIsAllItHolds) {
  for (const size_t size : {size_t{64} << 10, size_t{192} << 10}) {
    std::string content;
    while (content.size() < size) content += "line " + std::to_string(content.size()) + "\n";
    content.resize(size - 1);
    content += '\n';
    TempTree tree;
    const std::string path = tree.Create("moving", content);
    for (const bool whole : {true, false}) {
      const std::string label = std::to_string(size) + (whole ? ", whole file" : ", window");
      BendingHost host;
      host.path = path;
      host.size_change = +5;
      DynArray record;
      ShownBlocks watch(whole);
      EXPECT_EQ(ClassifyPath(host, path, record, false, true, &watch), PathType::kPlainFile)
          << label;
      if (whole) {
        EXPECT_EQ(record.view(), content) << label;
      }
      EXPECT_EQ(watch.fresh, content) << label;
      EXPECT_TRUE(watch.done) << label;
      EXPECT_EQ(host.err(), "") << label;
    }
  }
}

// A file in /sys whose status says 4096 bytes over shorter content is that
// content, not an input/output error.
TEST(ClassifyPathTest, SysFileShorterThanItsStatusIsItsContent) {
  const char* const kCandidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                                     "/sys/devices/system/memory/memory0/state",
                                     "/sys/devices/system/cpu/online"};
  for (const char* path : kCandidates) {
    struct stat st {};
    const std::string content = testing::ReadFile(path);
    if (stat(path, &st) != 0 || content.empty() ||
        st.st_size <= static_cast<off_t>(content.size())) {
      continue;
    }
    FakeHost host;
    DynArray record;
    EXPECT_EQ(ClassifyPath(host, path, record, false), PathType::kPlainFile) << path;
    EXPECT_EQ(record.view(), Marks(content)) << path;
    EXPECT_EQ(host.err(), "") << path;
    return;
  }
  GTEST_SKIP() << "no /sys file whose status is larger than its content";
}

// Single bits of the mode decide, not the whole type field.
TEST(ClassifyPathTest, ModeBitsAreTestedOneByOne) {
  TempTree tree;
  const std::string path = tree.Create("odd", "text\n");
  struct Case {
    const char* name;
    uint32_t mode;
    bool link_status_fails;
    PathType type;
  };
  const Case kCases[] = {
      {"directory and character bits", 0x6000 | 0644, false, PathType::kDirectory},
      {"directory bit, own status unreadable", 0x4000 | 0755, true, PathType::kNoAccess},
      {"fifo", 0x1000 | 0644, false, PathType::kUnknownType},
      {"regular and character bits are a link's bits", 0xA000 | 0644, false, PathType::kPlainFile},
      {"character device", 0x2000 | 0644, false, PathType::kSpecialFile},
      {"no type bits", 0644, false, PathType::kUnknownType},
  };
  for (const Case& c : kCases) {
    BendingHost host;
    host.path = path;
    host.mode = c.mode;
    host.link_status_fails = c.link_status_fails;
    DynArray record;
    EXPECT_EQ(ClassifyPath(host, path, record, false), c.type) << c.name;
    EXPECT_EQ(host.err(), c.link_status_fails ? path + ": Permission denied\n" : "") << c.name;
  }
}

TEST(ErrorLineTest, WritesTheTextAndOneLineFeed) {
  const std::string kCases[] = {
      "Error: File '/tmp/x' exceeds the search size limit of 2 MiB (ZOVIX_SIZE_LIMIT sets it)",
      "Error: Unable to access file '100%s %d %%'",
      "",
  };
  for (const std::string& text : kCases) {
    FakeHost host;
    ErrorLine(host, text);
    EXPECT_EQ(host.err(), text + "\n");
    EXPECT_EQ(host.out(), "");
  }
}

}  // namespace
}  // namespace trawl
