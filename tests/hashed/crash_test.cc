// Atomicity: a write that fails at any point (disk full), or a writer
// killed at any moment, leaves the file at the state before the call or
// after it, never in between, and always sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "tests/support/temp_tree.h"

namespace zovix::hashed {
namespace {

using trawl::testing::TempTree;
using Contents = std::map<std::string, std::string>;

// The records as the scan hands them out in place, each the same as a
// read by its key.
Contents ReadAll(const std::string& path) {
  Contents out;
  std::unique_ptr<Reader> r;
  Status s = Reader::Open(path, &r);
  EXPECT_TRUE(s.ok()) << s.message();
  if (!s.ok()) return out;
  auto cursor = r->NewKeyCursor();
  DynArray rec;
  for (bool done = false;;) {
    RecordInPlace entry;
    s = cursor->NextRecord(&entry, &done);
    EXPECT_TRUE(s.ok()) << s.message();
    if (done || !s.ok()) break;
    const std::string key(entry.key);
    out[key] = std::string(entry.record);
    s = r->Get(key, &rec);
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(rec.view(), out[key]) << key;
  }
  return out;
}

void ExpectSound(const std::string& path, const std::string& label) {
  std::vector<std::string> problems;
  Status s = CheckFile(path, &problems);
  EXPECT_TRUE(s.ok()) << label << ": " << s.message();
}

// Fails the n-th write or sync (1-based) with ENOSPC; with stick set,
// every call after it fails too, as if the process had died there.
class FailingCalls : public ForwardingOsCalls {
 public:
  FailingCalls(int fail_at, bool stick) : fail_at_(fail_at), stick_(stick) {}
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t off) override {
    if (Fail()) return -1;
    // A write cut short by the failure leaves part of its bytes behind.
    if (calls_ == fail_at_ - 1 && n > 1) return ForwardingOsCalls::Pwrite(fd, b, n / 2, off);
    return ForwardingOsCalls::Pwrite(fd, b, n, off);
  }
  int Fdatasync(int fd) override { return Fail() ? -1 : ForwardingOsCalls::Fdatasync(fd); }
  int Ftruncate(int fd, off_t len) override {
    return Fail() ? -1 : ForwardingOsCalls::Ftruncate(fd, len);
  }
  bool failed() const { return failed_; }

 private:
  bool Fail() {
    ++calls_;
    if (calls_ == fail_at_ || (stick_ && failed_)) {
      failed_ = true;
      errno = ENOSPC;
      return true;
    }
    return false;
  }
  int fail_at_;
  bool stick_;
  int calls_ = 0;
  bool failed_ = false;
};

struct Operation {
  const char* name;
  void (*apply)(Writer& w, Contents* model, Status* s);
};

void PutOne(Writer& w, Contents* m, Status* s) {
  *s = w.Put("k3", "replaced");
  (*m)["k3"] = "replaced";
}
void PutSeparate(Writer& w, Contents* m, Status* s) {
  const std::string big(100000, 'B');
  *s = w.Put("big", big);
  (*m)["big"] = big;
}
void DeleteOne(Writer& w, Contents* m, Status* s) {
  *s = w.Delete("k5");
  m->erase("k5");
}
void BatchWithSplits(Writer& w, Contents* m, Status* s) {
  *s = w.Begin();
  for (int i = 0; i < 300 && s->ok(); ++i) {
    const std::string key = "b" + std::to_string(i);
    const std::string rec(static_cast<size_t>(50 + i * 13 % 3000), static_cast<char>('a' + i % 26));
    *s = w.Put(key, rec);
    (*m)[key] = rec;
  }
  if (s->ok()) *s = w.Delete("k1");
  m->erase("k1");
  if (s->ok()) *s = w.Commit();
}

// Every record goes in one batch: on a file of a megabyte or more, the
// commit that frees the space is followed by the commits that give the free
// tail back.
void EmptyInOneBatch(Writer& w, Contents* m, Status* s) {
  *s = w.Begin();
  for (auto it = m->begin(); it != m->end() && s->ok(); ++it) *s = w.Delete(it->first);
  m->clear();
  if (s->ok()) *s = w.Commit();
}

// Four hundred large records, each in an extent of its own: 1.2 MB.
Contents LargeRecords() {
  Contents large;
  for (int i = 0; i < 400; ++i) large["big" + std::to_string(i)] = std::string(3000, 'L');
  return large;
}

// The files the failing writes start from: an ordinary one, shapes at the
// edges of the format (many empty groups and directory pages, keys of the
// longest length, records on both sides of the inline limit), and one large
// enough that emptying it gives its space back at once.
struct Start {
  const char* name;
  uint32_t modulo;
  Contents records;
};
std::vector<Start> Starts() {
  Contents ordinary, edges;
  for (int i = 0; i < 20; ++i) ordinary["k" + std::to_string(i)] = "v" + std::to_string(i);
  edges = ordinary;
  edges[std::string(65535, 'K')] = std::string(2048, 'i');
  edges[std::string(65534, 'K')] = std::string(2049, 's');
  return {{"twenty records", 0, ordinary},
          {"records at the limits over 65,536 groups", 65536, edges},
          {"a megabyte of large records", 0, LargeRecords()}};
}

std::string CreateFile(TempTree& tree, const Start& start) {
  const std::string path = tree.Path("f");
  EXPECT_TRUE(Writer::Create(path, start.modulo).ok());
  std::unique_ptr<Writer> w;
  EXPECT_TRUE(Writer::Open(path, &w).ok());
  EXPECT_TRUE(w->Begin().ok());
  for (const auto& [k, v] : start.records) EXPECT_TRUE(w->Put(k, v).ok());
  EXPECT_TRUE(w->Commit().ok());
  return path;
}

// Groups split as one batch grows and merge back as it empties.
void BatchWithSplitsAndMerges(Writer& w, Contents* m, Status* s) {
  *s = w.Begin();
  for (int i = 0; i < 300 && s->ok(); ++i) {
    const std::string key = "b" + std::to_string(i);
    *s = w.Put(key, std::string(static_cast<size_t>(50 + i * 13 % 3000), 'm'));
  }
  for (int i = 0; i < 290 && s->ok(); ++i) *s = w.Delete("b" + std::to_string(i));
  for (int i = 290; i < 300; ++i) {
    (*m)["b" + std::to_string(i)] = std::string(static_cast<size_t>(50 + i * 13 % 3000), 'm');
  }
  if (s->ok()) *s = w.Delete("k1");
  m->erase("k1");
  if (s->ok()) *s = w.Commit();
}

TEST(CrashSafety, AFailedWriteAtAnyPointLeavesTheOldOrTheNewState) {
  const Operation kOps[] = {{"replace", PutOne},
                            {"separate record", PutSeparate},
                            {"delete", DeleteOne},
                            {"batch with splits", BatchWithSplits},
                            {"batch with splits and merges", BatchWithSplitsAndMerges},
                            {"every record in one batch", EmptyInOneBatch},
                            {"compact", [](Writer& w, Contents*, Status* s) { *s = w.Compact(); }}};
  for (const Start& start : Starts()) {
    for (const Operation& op : kOps) {
      for (bool stick : {false, true}) {
        bool completed = false;
        for (int fail_at = 1; !completed && fail_at < 10000; ++fail_at) {
          TempTree tree;
          const Contents& before = start.records;
          const std::string path = CreateFile(tree, start);
          Contents after = before;
          FailingCalls calls(fail_at, stick);
          WriterOptions options;
          options.os = &calls;
          Status s;
          {
            std::unique_ptr<Writer> w;
            ASSERT_TRUE(Writer::Open(path, options, &w).ok());
            op.apply(*w, &after, &s);
            completed = !calls.failed();
            if (!completed && !stick) {
              // The same writer goes on working after the failure.
              EXPECT_TRUE(w->Put("later", "x").ok()) << op.name << " at " << fail_at;
            }
          }
          const std::string label = std::string(start.name) + ": " + op.name + " failing at call " +
                                    std::to_string(fail_at) + (stick ? " for good" : "");
          Contents got = ReadAll(path);
          got.erase("later");
          EXPECT_TRUE(got == before || got == after) << label;
          if (s.ok()) {
            EXPECT_TRUE(got == after) << label << ": reported done but not there";
          }
          ExpectSound(path, label);
        }
        EXPECT_TRUE(completed) << start.name << ": " << op.name;
      }
    }
  }
}

// Fails the n-th write, sync or link (1-based) of a create with ENOSPC.
// Writes take at most half of what they are given, so the image goes out
// in several pieces and a failure can come after some of them.
class FailingCreate : public ForwardingOsCalls {
 public:
  explicit FailingCreate(int fail_at) : fail_at_(fail_at) {}
  ssize_t Write(int fd, const void* b, size_t n) override {
    return Fail() ? -1 : ForwardingOsCalls::Write(fd, b, n > 1 ? n / 2 : n);
  }
  int Fdatasync(int fd) override { return Fail() ? -1 : ForwardingOsCalls::Fdatasync(fd); }
  int Link(const char* from, const char* to) override {
    return Fail() ? -1 : ForwardingOsCalls::Link(from, to);
  }
  bool failed() const { return failed_; }

 private:
  bool Fail() {
    if (++calls_ != fail_at_) return false;
    failed_ = true;
    errno = ENOSPC;
    return true;
  }
  int fail_at_;
  int calls_ = 0;
  bool failed_ = false;
};

// A file is created whole or not at all: a create that fails at any of its
// calls says so and leaves nothing in the folder, neither the file nor its
// temporary.
TEST(CrashSafety, ACreateThatFailsAnywhereLeavesNothing) {
  bool completed = false;
  for (int fail_at = 1; !completed && fail_at < 1000; ++fail_at) {
    TempTree tree;
    const std::string path = tree.Path("f");
    FailingCreate calls(fail_at);
    const Status s = Writer::Create(path, 0, &calls);
    completed = !calls.failed();
    const std::string label = "failing at call " + std::to_string(fail_at);
    if (completed) {
      EXPECT_TRUE(s.ok()) << label << ": " << s.message();
      ExpectSound(path, label);
      break;
    }
    EXPECT_EQ(s.code(), Status::Code::kIoError) << label << ": " << s.message();
    EXPECT_NE(s.message().find("No space left"), std::string::npos) << label << ": " << s.message();
    EXPECT_TRUE(std::filesystem::is_empty(tree.root())) << label;
  }
  EXPECT_TRUE(completed);
}

// A power cut at the n-th write or sync: of the writes since the last
// sync, a random subset never reached the disk (their old bytes come back,
// or zeros past the old end), and nothing after the cut happens.
class PowerCut : public ForwardingOsCalls {
 public:
  PowerCut(int cut_at, unsigned seed) : cut_at_(cut_at), random_(seed) {}
  ssize_t Pwrite(int fd, const void* b, size_t n, off_t off) override {
    if (Cut(fd)) return -1;
    Undo u{off, std::string(n, '\0')};
    const ssize_t got = pread(fd, u.old.data(), n, off);
    u.old.resize(got > 0 ? static_cast<size_t>(got) : 0);
    u.length = n;
    unsynced_.push_back(std::move(u));
    return ForwardingOsCalls::Pwrite(fd, b, n, off);
  }
  int Fdatasync(int fd) override {
    if (Cut(fd)) return -1;
    unsynced_.clear();
    return ForwardingOsCalls::Fdatasync(fd);
  }
  int Ftruncate(int fd, off_t len) override {
    return Cut(fd) ? -1 : ForwardingOsCalls::Ftruncate(fd, len);
  }
  bool cut() const { return cut_; }

 private:
  struct Undo {
    off_t offset;
    std::string old;
    size_t length = 0;
  };
  bool Cut(int fd) {
    if (cut_) return true;
    if (++calls_ < cut_at_) return false;
    cut_ = true;
    for (auto it = unsynced_.rbegin(); it != unsynced_.rend(); ++it) {
      if (random_() % 2 == 0) continue;  // this one did reach the disk
      std::string back = it->old;
      back.resize(it->length, '\0');
      (void)ForwardingOsCalls::Pwrite(fd, back.data(), back.size(), it->offset);
    }
    errno = EIO;
    return true;
  }
  int cut_at_;
  std::mt19937 random_;
  int calls_ = 0;
  bool cut_ = false;
  std::vector<Undo> unsynced_;
};

TEST(CrashSafety, APowerCutLosingUnsyncedWritesLeavesACommittedState) {
  Contents twenty;
  for (int i = 0; i < 20; ++i) twenty["k" + std::to_string(i)] = "v" + std::to_string(i);
  const struct {
    const char* name;
    Contents start;
    void (*apply)(Writer&, Contents*, Status*);
  } kCases[] = {{"batch with splits", twenty, BatchWithSplits},
                {"emptying a megabyte", LargeRecords(), EmptyInOneBatch}};
  for (const auto& c : kCases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      bool completed = false;
      for (int cut_at = 1; !completed && cut_at < 10000; ++cut_at) {
        TempTree tree;
        const Contents& before = c.start;
        const std::string path = tree.CreateHashedFile("f", before);
        Contents after = before;
        PowerCut calls(cut_at, seed * 1000 + static_cast<unsigned>(cut_at));
        WriterOptions options;
        options.os = &calls;
        {
          std::unique_ptr<Writer> w;
          ASSERT_TRUE(Writer::Open(path, options, &w).ok());
          Status s;
          c.apply(*w, &after, &s);
          completed = !calls.cut();
        }
        const std::string label = std::string(c.name) + ": power cut at call " +
                                  std::to_string(cut_at) + " seed " + std::to_string(seed);
        const Contents got = ReadAll(path);
        EXPECT_TRUE(got == before || got == after) << label;
        ExpectSound(path, label);
      }
      EXPECT_TRUE(completed) << c.name;
    }
  }
}

// The writer child: operation i puts a record naming i, or (every seventh)
// deletes an earlier key; a commit every batch operations.
std::string KeyOf(int i) { return "key" + std::to_string(i % 40); }
bool IsDelete(int i) { return i % 7 == 6; }
std::string ValueOf(int i) {
  return "op" + std::to_string(i) + ":" + std::string(static_cast<size_t>(i * 37 % 5000), 'v');
}
void Apply(int i, Contents* m) {
  if (IsDelete(i)) {
    m->erase(KeyOf(i - 3));
  } else {
    (*m)[KeyOf(i)] = ValueOf(i);
  }
}

[[noreturn]] void RunWriterChild(const std::string& path, int batch) {
  std::unique_ptr<Writer> w;
  if (!Writer::Open(path, &w).ok()) _exit(3);
  for (int i = 0;; ++i) {
    if (batch > 1 && i % batch == 0 && !w->Begin().ok()) _exit(4);
    Status s = IsDelete(i) ? w->Delete(KeyOf(i - 3)) : w->Put(KeyOf(i), ValueOf(i));
    if (!s.ok() && !s.IsNotFound()) _exit(5);
    if (batch > 1 && i % batch == batch - 1 && !w->Commit().ok()) _exit(6);
  }
}

TEST(CrashSafety, AWriterKilledAtRandomLeavesACommittedState) {
  std::mt19937 random(20261230);
  for (int batch : {1, 25}) {
    for (int round = 0; round < 8; ++round) {
      TempTree tree;
      const std::string path = tree.Path("f");
      ASSERT_TRUE(Writer::Create(path, 1).ok());
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) RunWriterChild(path, batch);
      usleep(2000 + random() % 40000);
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer child stopped by itself: " << status;

      const std::string label =
          "batch " + std::to_string(batch) + " round " + std::to_string(round);
      ExpectSound(path, label);
      const Contents got = ReadAll(path);
      // The newest operation that shows, then the states reachable from it
      // by the deletes that may have followed before the kill.
      int newest = -1;
      for (const auto& [k, v] : got) newest = std::max(newest, std::stoi(v.substr(2)));
      Contents model;
      bool matched = false;
      for (int done = 0; done <= newest + 8 && !matched; ++done) {
        if (done > 0) Apply(done - 1, &model);
        matched = done > newest && done % batch == 0 && model == got;
      }
      EXPECT_TRUE(matched) << label << ": not the state after a whole commit (newest op " << newest
                           << ", " << got.size() << " keys)";
    }
  }
}

}  // namespace
}  // namespace zovix::hashed
