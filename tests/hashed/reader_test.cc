// The store's system calls failing under it: every read of the reader, the
// checker and the writer failed in turn, reads cut short and interrupted.
// A failed read is an I/O error for that group or record, never damage and
// never wrong bytes, and everything the failure did not touch still reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "tests/support/temp_tree.h"

namespace zovix::hashed {
namespace {

using trawl::testing::TempTree;
using Contents = std::map<std::string, std::string>;

// Fails the n-th call of one kind (once), or changes every read: at most
// seven bytes a call (so no read ends where a structure does), or EINTR on
// every other call.
class FaultyReads : public ForwardingOsCalls {
 public:
  enum class Mode { kFailOne, kShort, kInterrupted };
  FaultyReads(Mode mode, int fail_at = 0, bool stat = false)
      : mode_(mode), fail_at_(fail_at), stat_(stat) {}

  ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override {
    if (!stat_ && Fail()) return -1;
    if (mode_ == Mode::kShort && count > 7) count = 7;
    if (mode_ == Mode::kInterrupted && ++reads_ % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return ForwardingOsCalls::Pread(fd, buffer, count, offset);
  }
  int Fstat(int fd, struct stat* info) override {
    if (stat_ && Fail()) return -1;
    return ForwardingOsCalls::Fstat(fd, info);
  }
  bool failed() const { return failed_; }

 private:
  bool Fail() {
    if (mode_ != Mode::kFailOne || ++calls_ != fail_at_) return false;
    failed_ = true;
    errno = EIO;
    return true;
  }
  Mode mode_;
  int fail_at_;
  bool stat_;
  int calls_ = 0;
  int reads_ = 0;
  bool failed_ = false;
};

// Records over many groups and directory pages, with large records.
Contents SomeRecords() {
  Contents records;
  for (int i = 0; i < 400; ++i) {
    const size_t size = i % 40 == 0 ? 9000 : static_cast<size_t>(20 + i % 300);
    records["key" + std::to_string(i)] = std::string(size, static_cast<char>('a' + i % 26));
  }
  return records;
}

// What a reader through os gives: every status that is not Ok, and the
// records it read (by the listing and by each key).
struct Outcome {
  bool opened = false;
  std::vector<Status> failures;
  Contents listed;
  Contents by_key;
};

Outcome ReadThrough(const std::string& path, const Contents& want, OsCalls* os) {
  Outcome out;
  std::unique_ptr<Reader> r;
  Status s = Reader::Open(path, &r, os);
  if (!s.ok()) {
    out.failures.push_back(s);
    return out;
  }
  out.opened = true;
  auto cursor = r->NewKeyCursor();
  DynArray key, rec;
  for (bool done = false;;) {
    s = cursor->Next(&key, &done);
    if (!s.ok()) {
      out.failures.push_back(s);
      continue;
    }
    if (done) break;
    s = r->Get(key.view(), &rec);
    if (s.ok()) {
      out.listed[key.str()] = rec.str();
    } else {
      out.failures.push_back(s);
    }
  }
  for (const auto& [k, v] : want) {
    s = r->Get(k, &rec);
    if (s.ok()) {
      out.by_key[k] = rec.str();
    } else {
      out.failures.push_back(s);
    }
  }
  return out;
}

class ReaderFaults : public ::testing::Test {
 protected:
  void SetUp() override { path_ = tree_.CreateHashedFile("f", records_); }
  TempTree tree_;
  Contents records_ = SomeRecords();
  std::string path_;
};

TEST_F(ReaderFaults, ShortAndInterruptedReadsChangeNothing) {
  for (auto mode : {FaultyReads::Mode::kShort, FaultyReads::Mode::kInterrupted}) {
    FaultyReads os(mode);
    const Outcome out = ReadThrough(path_, records_, &os);
    ASSERT_TRUE(out.failures.empty()) << out.failures[0].message();
    EXPECT_EQ(out.listed, records_);
    EXPECT_EQ(out.by_key, records_);
    std::vector<std::string> problems;
    const Status s = CheckFile(path_, &problems, nullptr, &os);
    EXPECT_TRUE(s.ok()) << s.message();
  }
}

TEST_F(ReaderFaults, EachFailedReadIsOneIoErrorAndTheRestStillReads) {
  for (bool stat : {false, true}) {
    bool passed_every_call = false;
    for (int fail_at = 1; !passed_every_call; ++fail_at) {
      ASSERT_LT(fail_at, 100000);
      const std::string label = (stat ? "fstat " : "pread ") + std::to_string(fail_at);
      FaultyReads os(FaultyReads::Mode::kFailOne, fail_at, stat);
      const Outcome out = ReadThrough(path_, records_, &os);
      passed_every_call = !os.failed();
      // One failed call gives at most one failed step; never damage.
      ASSERT_LE(out.failures.size(), 1u) << label;
      for (const Status& s : out.failures) {
        ASSERT_EQ(s.code(), Status::Code::kIoError) << label << ": " << s.message();
      }
      // Whatever was read is right, and only the failed step is missing.
      for (const auto& [k, v] : out.listed) ASSERT_EQ(v, records_.at(k)) << label;
      for (const auto& [k, v] : out.by_key) ASSERT_EQ(v, records_.at(k)) << label;
      if (out.opened) {
        ASSERT_GE(out.by_key.size(), records_.size() - 1) << label;
      }

      FaultyReads check_os(FaultyReads::Mode::kFailOne, fail_at, stat);
      std::vector<std::string> problems;
      const Status checked = CheckFile(path_, &problems, nullptr, &check_os);
      ASSERT_TRUE(checked.ok() || checked.code() == Status::Code::kIoError)
          << label << ": " << checked.message();
      passed_every_call = passed_every_call && !check_os.failed();
    }
  }
}

// The writer's reads failing: the call fails with an I/O error and changes
// nothing, or it succeeds; either way the file stays sound.
TEST_F(ReaderFaults, AFailedReadUnderTheWriterChangesNothing) {
  const std::string original = trawl::testing::ReadFile(path_);
  bool passed_every_call = false;
  for (int fail_at = 1; !passed_every_call; ++fail_at) {
    ASSERT_LT(fail_at, 100000);
    const std::string label = "pread " + std::to_string(fail_at);
    FaultyReads os(FaultyReads::Mode::kFailOne, fail_at);
    Contents after = records_;
    {
      WriterOptions options;
      options.os = &os;
      std::unique_ptr<Writer> w;
      Status s = Writer::Open(path_, options, &w);
      if (s.ok()) {
        s = w->Begin();
        for (int i = 0; s.ok() && i < 400; i += 7) {
          const std::string key = "key" + std::to_string(i);
          s = w->Put(key, "changed " + key);
          after[key] = "changed " + key;
        }
        if (s.ok()) s = w->Commit();
      }
      ASSERT_TRUE(s.ok() || s.code() == Status::Code::kIoError) << label << ": " << s.message();
      passed_every_call = !os.failed();
    }
    const Outcome out = ReadThrough(path_, records_, nullptr);
    ASSERT_TRUE(out.failures.empty()) << label << ": " << out.failures[0].message();
    ASSERT_TRUE(out.by_key == records_ || out.by_key == after) << label;
    std::vector<std::string> problems;
    ASSERT_TRUE(CheckFile(path_, &problems).ok()) << label;
    // Back to the original for the next round.
    if (out.by_key != records_) path_ = tree_.Create("f", original);
  }
}

}  // namespace
}  // namespace zovix::hashed
