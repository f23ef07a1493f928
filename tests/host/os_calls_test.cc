// The seam's whole reads and writes over a real file, with a layer that
// interrupts, shortens, refuses and fails the calls, and what a layer over
// the seam is allowed across threads.
#include "host/os_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/parallel/reclaiming_calls.h"
#include "tests/support/scratch_file.h"

namespace zovix {
namespace {

using trawl::testing::ScratchFile;

// What the numbered write or read does: pass at most `limit` bytes on, or
// fail with `error` (EINTR: interrupted), or take nothing (limit 0).
struct Step {
  int error = 0;
  size_t limit = SIZE_MAX;
};

class ScriptedCalls : public ForwardingOsCalls {
 public:
  explicit ScriptedCalls(std::vector<Step> steps) : steps_(std::move(steps)) {}
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    const Step step = Next();
    if (step.error != 0) return Fail(step.error);
    return ForwardingOsCalls::Write(fd, buffer, std::min(count, step.limit));
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    const Step step = Next();
    if (step.error != 0) return Fail(step.error);
    return ForwardingOsCalls::Pwrite(fd, buffer, std::min(count, step.limit), offset);
  }
  ssize_t Read(int fd, void* buffer, size_t count) override {
    const Step step = Next();
    if (step.error != 0) return Fail(step.error);
    return ForwardingOsCalls::Read(fd, buffer, std::min(count, step.limit));
  }
  int calls() const { return calls_; }

 private:
  Step Next() { return calls_ < static_cast<int>(steps_.size()) ? steps_[calls_++] : Step{}; }
  static ssize_t Fail(int error) {
    errno = error;
    return -1;
  }
  std::vector<Step> steps_;
  int calls_ = 0;
};

struct WriteCase {
  const char* name;
  std::vector<Step> steps;
  bool ok;
  int error;            // errno when not ok
  std::string written;  // what the file then holds
};

const WriteCase kWriteCases[] = {
    {"whole at once", {}, true, 0, "0123456789"},
    {"interrupted, then short writes", {{EINTR}, {0, 3}, {EINTR}, {0, 4}}, true, 0, "0123456789"},
    // A device that takes nothing would be asked for ever: it is full.
    {"takes nothing after a part", {{0, 4}, {0, 0}}, false, ENOSPC, "0123"},
    {"fails after a part", {{0, 6}, {EIO}}, false, EIO, "012345"},
};

TEST(WholeWrites, WriteAndPwriteShareOneConvention) {
  const std::string data = "0123456789";
  for (const bool positioned : {false, true}) {
    for (const WriteCase& c : kWriteCases) {
      const std::string name = std::string(c.name) + (positioned ? " (pwrite)" : " (write)");
      ScratchFile file("ab");  // pwrite writes after these two bytes
      ScriptedCalls os(c.steps);
      const bool ok = positioned ? PwriteFully(os, file.fd(), data.data(), data.size(), 2)
                                 : WriteFully(os, file.fd(), data.data(), data.size());
      const int error = errno;
      EXPECT_EQ(ok, c.ok) << name;
      if (!c.ok) {
        EXPECT_EQ(error, c.error) << name;
      }
      EXPECT_EQ(file.Contents(), (positioned ? "ab" : "") + c.written) << name;
    }
  }
}

TEST(WholeReads, ReadFullyStopsOnlyAtTheEndOrAFailure) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t want;
    ssize_t got;  // -1: failed with EIO
    std::string bytes;
  };
  const Case kCases[] = {
      {"all of it in pieces", {{0, 2}, {EINTR}, {0, 3}}, 8, 8, "01234567"},
      {"more than there is", {{0, 4}}, 20, 10, "0123456789"},
      {"fails part way", {{0, 4}, {EIO}}, 8, -1, ""},
      {"nothing asked", {}, 0, 0, ""},
  };
  for (const Case& c : kCases) {
    ScratchFile file("0123456789");
    ScriptedCalls os(c.steps);
    std::string buffer(c.want, '\0');
    const ssize_t got = ReadFully(os, file.fd(), buffer.data(), buffer.size());
    EXPECT_EQ(got, c.got) << c.name;
    if (got >= 0) {
      EXPECT_EQ(buffer.substr(0, static_cast<size_t>(got)), c.bytes) << c.name;
    } else {
      EXPECT_EQ(errno, EIO) << c.name;
    }
  }
}

TEST(WholeReads, ReadRetryingMakesOneReadThroughInterruptions) {
  ScratchFile file("0123456789");
  ScriptedCalls os({{EINTR}, {EINTR}, {0, 3}});
  char buffer[10];
  EXPECT_EQ(ReadRetrying(os, file.fd(), buffer, sizeof buffer), 3);
  EXPECT_EQ(os.calls(), 3);
}

// A run works ahead on threads only over calls that allow it: a layer that
// may count or order the calls does not, unless it says so; the run's own
// reclaiming layer is as safe as what it stands on.
TEST(ForwardingOsCalls, OnlyTheRealCallsAndWhatSaysSoAreSafeAcrossThreads) {
  ScriptedCalls scripted({});
  ReclaimingCalls over_real(RealOsCalls::Instance());
  ReclaimingCalls over_scripted(scripted);
  EXPECT_TRUE(RealOsCalls::Instance().SafeAcrossThreads());
  EXPECT_FALSE(scripted.SafeAcrossThreads());
  EXPECT_TRUE(over_real.SafeAcrossThreads());
  EXPECT_FALSE(over_scripted.SafeAcrossThreads());
}

}  // namespace
}  // namespace zovix
