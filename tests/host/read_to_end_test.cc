// The one read-to-end loop, over a real file with reads interrupted, cut
// short and failing part way.
#include "host/files/read_to_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"

namespace zovix {
namespace {

using trawl::testing::TempTree;

// Every other read is interrupted, every read gives at most `chunk` bytes,
// and the read numbered fail_at fails with EIO.
class ChoppyReads : public ForwardingOsCalls {
 public:
  size_t chunk = 3;
  int fail_at = -1;
  int reads = 0;
  ssize_t Read(int fd, void* buffer, size_t count) override {
    const int n = reads++;
    if (n == fail_at) {
      errno = EIO;
      return -1;
    }
    if (n % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ForwardingOsCalls::Read(fd, buffer, std::min(count, chunk));
  }
};

TEST(ReadToEnd, ReadsEverythingUpToTheLimitThroughInterruptions) {
  const std::string content = "a record of some bytes\nand a second line\n";
  struct Case {
    const char* name;
    uint64_t limit;
    uint64_t expected_bytes;
    ReadEnd end;
    std::string got;
  };
  const Case kCases[] = {
      {"no limit, size unknown", UINT64_MAX, 0, ReadEnd::kEnd, content},
      {"no limit, size known", UINT64_MAX, content.size(), ReadEnd::kEnd, content},
      {"limit at the size", content.size(), content.size(), ReadEnd::kLimit, content},
      {"limit below it", 5, 0, ReadEnd::kLimit, content.substr(0, 5)},
      {"limit zero", 0, 0, ReadEnd::kLimit, ""},
      {"expected size too small", UINT64_MAX, 4, ReadEnd::kEnd, content},
  };
  TempTree tree;
  const std::string path = tree.Create("f", content);
  for (const Case& c : kCases) {
    ChoppyReads os;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string out = "kept:";
    EXPECT_EQ(ReadToEnd(os, fd, out, c.limit, c.expected_bytes), c.end) << c.name;
    EXPECT_EQ(out, "kept:" + c.got) << c.name;
    close(fd);
  }
}

TEST(ReadToEnd, AFailedReadKeepsWhatCameBeforeIt) {
  TempTree tree;
  const std::string path = tree.Create("f", "0123456789");
  ChoppyReads os;
  os.fail_at = 5;  // after two reads of three bytes
  const int fd = open(path.c_str(), O_RDONLY);
  std::string out;
  EXPECT_EQ(ReadToEnd(os, fd, out, UINT64_MAX), ReadEnd::kFailed);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(out, "012345");
  close(fd);
}

}  // namespace
}  // namespace zovix
