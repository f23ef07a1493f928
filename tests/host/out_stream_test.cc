// The buffered standard output over a real file, with a layer that fails
// chosen writes: bytes go out whole and in order, and a failed write is
// remembered, so that nothing after it reaches the file.
#include "host/output/out_stream.h"

#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_file.h"

namespace zovix {
namespace {

using trawl::testing::ScratchFile;

// Fails the numbered writes (from 1) with `error`; the others pass.
class FailingWrites : public ForwardingOsCalls {
 public:
  FailingWrites(std::set<int> failing, int error) : failing_(std::move(failing)), error_(error) {}
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    if (failing_.count(++calls_) != 0) {
      errno = error_;
      return -1;
    }
    return ForwardingOsCalls::Write(fd, buffer, count);
  }
  int calls() const { return calls_; }

 private:
  std::set<int> failing_;
  int error_;
  int calls_ = 0;
};

TEST(OutStream, BytesGoOutInOrderWhateverTheirSize) {
  ScratchFile file;
  FailingWrites os({}, 0);
  const std::string big(OutStream::kBufferBytes + 3, 'B');
  const std::string fill(OutStream::kBufferBytes - 1, 'f');
  {
    OutStream out(os, file.fd());
    out.Append("head ");
    out.Append(big);   // more than the buffer holds: written past it
    out.Append(fill);  // fills the buffer to one byte short
    out.Append('x');   // the last byte it holds
    out.Append('y');   // goes into an emptied buffer
    out.Append(std::string_view());
    EXPECT_TRUE(out.Flush());
    EXPECT_FALSE(out.failed());
  }
  EXPECT_EQ(file.Contents(), "head " + big + fill + "xy");
}

// A failure (a full disk, say) that would let a later write through leaves
// a hole: the stream writes nothing more once one write has failed, and
// keeps the first failure's code.
TEST(OutStream, NothingIsWrittenAfterAFailedWrite) {
  ScratchFile file;
  FailingWrites os({2}, ENOSPC);
  OutStream out(os, file.fd());
  out.Append("one\n");
  EXPECT_TRUE(out.Flush());
  out.Append("two\n");
  EXPECT_FALSE(out.Flush());
  EXPECT_EQ(out.error_code(), ENOSPC);
  out.Append("three\n");
  out.Append(std::string(OutStream::kBufferBytes + 1, 'L'));
  EXPECT_FALSE(out.Flush());
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error_code(), ENOSPC);
  EXPECT_EQ(file.Contents(), "one\n");
  EXPECT_EQ(os.calls(), 2);
}

}  // namespace
}  // namespace zovix
