// Round trips through the real writer and reader on files in a temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "tests/support/command_runner.h"
#include "tests/support/fifo_swap.h"
#include "tests/support/no_range_locks.h"
#include "tests/support/no_sync_calls.h"
#include "tests/support/temp_tree.h"
#include "values/cpu_features.h"

namespace zovix::hashed {
namespace {

using trawl::testing::TempTree;

std::unique_ptr<Writer> OpenWriter(const std::string& path) {
  std::unique_ptr<Writer> w;
  Status s = Writer::Open(path, &w);
  EXPECT_TRUE(s.ok()) << s.message();
  return w;
}

std::unique_ptr<Reader> OpenReader(const std::string& path, OsCalls* os = nullptr) {
  std::unique_ptr<Reader> r;
  Status s = Reader::Open(path, &r, os);
  EXPECT_TRUE(s.ok()) << s.message();
  return r;
}

// A reader as on a file system without open-file locks: it keeps no
// commit and moves to newer ones when their writers reuse its space.
std::unique_ptr<Reader> OpenUnlockedReader(const std::string& path) {
  static trawl::testing::NoRangeLocks calls;
  auto r = OpenReader(path, &calls);
  EXPECT_FALSE(r->KeepsItsCommit());
  return r;
}

// Every key the cursor lists, with how often it came.
std::map<std::string, int> ListKeys(Reader& r) {
  std::map<std::string, int> keys;
  auto cursor = r.NewKeyCursor();
  DynArray key;
  for (bool done = false;;) {
    Status s = cursor->Next(&key, &done);
    EXPECT_TRUE(s.ok()) << s.message();
    if (done || !s.ok()) break;
    ++keys[key.str()];
  }
  return keys;
}

// The reader gives exactly these records, each key listed once, and the
// checker finds nothing wrong.
void ExpectContents(const std::string& path, const std::map<std::string, std::string>& want) {
  auto r = OpenReader(path);
  ASSERT_TRUE(r);
  std::map<std::string, int> listed = ListKeys(*r);
  EXPECT_EQ(listed.size(), want.size());
  for (const auto& [key, count] : listed) {
    EXPECT_EQ(count, 1) << "key listed more than once: " << key;
    EXPECT_TRUE(want.count(key)) << "unexpected key: " << key;
  }
  DynArray rec;
  for (const auto& [key, value] : want) {
    Status s = r->Get(key, &rec);
    ASSERT_TRUE(s.ok()) << key << ": " << s.message();
    EXPECT_EQ(rec.view(), value) << "record of " << key.substr(0, 40);
  }
  std::vector<std::string> problems;
  Status s = CheckFile(path, &problems);
  EXPECT_TRUE(s.ok()) << s.message();
}

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(HashedStore, RoundTripsAwkwardKeysAndRecords) {
  struct Case {
    const char* name;
    std::string key;
    std::string record;
  };
  const Case kCases[] = {
      {"empty record", "K", ""},
      {"marks in key and record",
       "A\xFE"
       "B\xFD"
       "C\xFC",
       "x\xFEy\xFDz\xFCw"},
      {"every byte value", AllBytes(), AllBytes() + AllBytes()},
      {"key of 1 KiB", std::string(1024, 'k'), "one"},
      {"key at the limit", std::string(65535, 'L'), "long"},
      {"record at the inline limit", "inline", std::string(2048, 'i')},
      {"record just past it", "separate", std::string(2049, 's')},
      {"record of 3 MiB", "big", std::string(3 << 20, '\xFE')},
      {"nul bytes", std::string("\0\0", 2), std::string("\0a\0", 3)},
  };
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path).ok());
  std::map<std::string, std::string> want;
  {
    auto w = OpenWriter(path);
    for (const Case& c : kCases) {
      Status s = w->Put(c.key, c.record);
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
      want[c.key] = c.record;
    }
  }
  ExpectContents(path, want);
}

TEST(HashedStore, RefusesKeysAndArgumentsOutsideTheLimits) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path).ok());
  auto w = OpenWriter(path);
  EXPECT_EQ(w->Put("", "x").code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(w->Put(std::string(65536, 'k'), "x").code(), Status::Code::kInvalidArgument);
  EXPECT_TRUE(w->Delete("nothing").IsNotFound());
  EXPECT_EQ(Writer::Create(path).code(), Status::Code::kInvalidArgument);  // exists
  EXPECT_EQ(Writer::Create(tree.Path("m"), (1u << 24) + 1).code(), Status::Code::kInvalidArgument);
  auto r = OpenReader(path);
  DynArray rec;
  EXPECT_TRUE(r->Get("", &rec).IsNotFound());
  EXPECT_TRUE(r->Get("absent", &rec).IsNotFound());
}

TEST(HashedStore, ReplaceAndDeleteAcrossInlineAndSeparateRecords) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 1).ok());
  std::map<std::string, std::string> want;
  auto w = OpenWriter(path);
  // Sizes alternate between inline and separate so every kind of
  // replacement happens, and the free space gets reused.
  const size_t kSizes[] = {10, 5000, 0, 70000, 2048, 2049};
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::string key = "k" + std::to_string(i);
      const std::string rec(kSizes[(i + round) % 6], static_cast<char>('a' + round));
      ASSERT_TRUE(w->Put(key, rec).ok());
      want[key] = rec;
    }
    for (int i = round; i < 40; i += 7) {
      const std::string key = "k" + std::to_string(i);
      if (want.erase(key)) {
        ASSERT_TRUE(w->Delete(key).ok()) << key;
      }
    }
  }
  w.reset();
  ExpectContents(path, want);
  // Space given back is reused: the file is far smaller than all bytes
  // ever written (6 rounds of about 1.5 MB).
  FileStats st;
  ASSERT_TRUE(StatFile(path, &st).ok());
  EXPECT_EQ(st.records, want.size());
  EXPECT_LT(st.file_bytes, 4u << 20);
}

TEST(HashedStore, GrowsThroughManySplits) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 1).ok());
  std::map<std::string, std::string> want;
  {
    auto w = OpenWriter(path);
    ASSERT_TRUE(w->Begin().ok());
    for (int i = 0; i < 100000; ++i) {
      std::string key = "key" + std::to_string(i * 7919);
      std::string rec =
          "record " + std::to_string(i) + std::string(static_cast<size_t>(i % 90), 'x');
      ASSERT_TRUE(w->Put(key, rec).ok());
      want.emplace(std::move(key), std::move(rec));
    }
    ASSERT_TRUE(w->Commit().ok());
  }
  FileStats st;
  ASSERT_TRUE(StatFile(path, &st).ok());
  EXPECT_EQ(st.records, 100000u);
  EXPECT_GT(st.groups, 500u);  // from one group
  EXPECT_LT(st.load_bytes / st.groups, 2 * 6144u);
  ExpectContents(path, want);
}

TEST(HashedStore, BatchSpillsToDiskAndStillCommitsOnce) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path).ok());
  WriterOptions opt;
  opt.batch_memory_bytes = 64 << 10;  // spill often
  std::unique_ptr<Writer> w;
  ASSERT_TRUE(Writer::Open(path, opt, &w).ok());
  std::map<std::string, std::string> want;
  ASSERT_TRUE(w->Begin().ok());
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "k" + std::to_string(i % 3000);  // some replaced after a spill
    const std::string rec(static_cast<size_t>(100 + i % 300), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(w->Put(key, rec).ok());
    want[key] = rec;
  }
  {
    // Nothing is visible before the commit.
    FileStats st;
    ASSERT_TRUE(StatFile(path, &st).ok());
    EXPECT_EQ(st.records, 0u);
  }
  ASSERT_TRUE(w->Commit().ok());
  ExpectContents(path, want);
}

TEST(HashedStore, ReservedAndOrderedBatchWritesEachGroupOnce) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 1).ok());
  WriterOptions opt;
  opt.batch_memory_bytes = 64 << 10;  // far less than the batch
  std::unique_ptr<Writer> w;
  ASSERT_TRUE(Writer::Open(path, opt, &w).ok());
  std::map<std::string, std::string> want;
  for (int i = 0; i < 20000; ++i) want["key" + std::to_string(i)] = std::string(200, 'r');
  ASSERT_TRUE(w->Begin().ok());
  ASSERT_TRUE(w->Reserve(want.size(), want.size() * 208).ok());
  std::vector<std::pair<uint64_t, std::string>> order;
  for (const auto& [k, v] : want) order.emplace_back(w->PlaceOf(k), k);
  std::sort(order.begin(), order.end());
  for (const auto& [place, k] : order) ASSERT_TRUE(w->Put(k, want[k]).ok());
  ASSERT_TRUE(w->Commit().ok());
  w.reset();
  ExpectContents(path, want);
  // Nothing was written twice: the file is its entries plus directory
  // pages and headers, with no space left over from rewritten groups.
  FileStats st;
  ASSERT_TRUE(StatFile(path, &st).ok());
  EXPECT_LT(st.free_bytes, 4096u);
  EXPECT_LT(st.file_bytes, st.load_bytes + st.load_bytes / 5 + 64 * 1024);
}

TEST(HashedStore, ReserveOnAFullFileKeepsItsRecords) {
  // Growing a file that already holds records splits groups that hold
  // data, within a small memory bound.
  TempTree tree;
  std::map<std::string, std::string> want;
  for (int i = 0; i < 3000; ++i) want["old" + std::to_string(i)] = std::string(300, 'o');
  const std::string path = tree.CreateHashedFile("f", want);
  WriterOptions opt;
  opt.batch_memory_bytes = 32 << 10;
  std::unique_ptr<Writer> w;
  ASSERT_TRUE(Writer::Open(path, opt, &w).ok());
  ASSERT_TRUE(w->Begin().ok());
  ASSERT_TRUE(w->Reserve(6000, 6000 * 310).ok());
  for (int i = 0; i < 6000; ++i) {
    const std::string k = "new" + std::to_string(i);
    want[k] = std::string(300, 'n');
    ASSERT_TRUE(w->Put(k, want[k]).ok());
  }
  ASSERT_TRUE(w->Commit().ok());
  w.reset();
  ExpectContents(path, want);
}

TEST(HashedStore, RewritingEverythingAgainAndAgainDoesNotGrowTheFile) {
  struct Case {
    const char* name;
    int records;
    size_t size;
    bool batch;
  };
  const Case kCases[] = {
      {"whole file in one batch", 5000, 300, true},
      {"one large record replaced", 1, 3u << 20, false},
  };
  for (const Case& c : kCases) {
    TempTree tree;
    const std::string path = tree.Path("f");
    ASSERT_TRUE(Writer::Create(path).ok());
    auto w = OpenWriter(path);
    uint64_t first_size = 0;
    for (int round = 0; round < 8; ++round) {
      if (c.batch) {
        ASSERT_TRUE(w->Begin().ok());
      }
      for (int i = 0; i < c.records; ++i) {
        ASSERT_TRUE(w->Put("k" + std::to_string(i), std::string(c.size, 'a' + round)).ok());
      }
      if (c.batch) {
        ASSERT_TRUE(w->Commit().ok());
      }
      FileStats st;
      ASSERT_TRUE(StatFile(path, &st).ok());
      if (round == 0) first_size = st.file_bytes;
      // Copy-on-write needs room for one old and one new copy, no more.
      EXPECT_LE(st.file_bytes, 2 * first_size + 64 * 1024) << c.name << " round " << round;
    }
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckFile(path, &problems).ok()) << c.name;
  }
}

TEST(HashedStore, RollbackAndUncommittedBatchLeaveTheFileAsItWas) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path).ok());
  {
    auto w = OpenWriter(path);
    ASSERT_TRUE(w->Put("kept", "old").ok());
    ASSERT_TRUE(w->Begin().ok());
    ASSERT_TRUE(w->Put("kept", "new").ok());
    ASSERT_TRUE(w->Put("added", std::string(10000, 'a')).ok());
    w->Rollback();
    ASSERT_TRUE(w->Begin().ok());
    ASSERT_TRUE(w->Delete("kept").ok());
    // destroyed with the batch open
  }
  ExpectContents(path, {{"kept", "old"}});
}

TEST(HashedStore, OneWriterAtATimeWhileReadersRead) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path).ok());
  auto first = OpenWriter(path);
  std::unique_ptr<Writer> second;
  EXPECT_EQ(Writer::Open(path, &second).code(), Status::Code::kBusy);
  ASSERT_TRUE(first->Put("a", "1").ok());
  auto r = OpenReader(path);  // a reader opens while the writer holds the lock
  DynArray rec;
  ASSERT_TRUE(r->Get("a", &rec).ok());
  EXPECT_EQ(rec.view(), "1");
  first.reset();
  EXPECT_TRUE(Writer::Open(path, &second).ok());
}

TEST(HashedStore, ReaderFollowsCommitsThatReuseItsSpace) {
  // A reader without the lock, opened before many commits, still gives
  // right answers: when an extent it knew was reused, it moves to the
  // newest commit.
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 1).ok());
  auto w = OpenWriter(path);
  ASSERT_TRUE(w->Put("k", "v0").ok());
  auto r = OpenUnlockedReader(path);
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(w->Put("k", "v" + std::to_string(i)).ok());
  DynArray rec;
  Status s = r->Get("k", &rec);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(rec.view() == "v0" || rec.view() == "v20") << rec.str();
}

// A reader keeps its commit: every value it reads is that commit's, the
// writer meanwhile takes no free space (the file only grows), and once the
// reader has closed the writer reuses space again. Compacting is refused
// while the reader is open, as it could only grow the file.
TEST(HashedStore, AnOpenReaderKeepsItsCommitFromReuse) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 1).ok());
  auto w = OpenWriter(path);
  ASSERT_TRUE(w->Put("k", "v0").ok());
  ASSERT_TRUE(w->Put("large", std::string(5000, '0')).ok());
  auto size = [&] {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_size;
  };
  const off_t before = size();
  {
    auto r = OpenReader(path);
    ASSERT_TRUE(r->KeepsItsCommit());
    auto shared = r->Share();
    off_t last = size();
    for (int i = 1; i <= 20; ++i) {
      ASSERT_TRUE(w->Put("k", "v" + std::to_string(i)).ok());
      ASSERT_TRUE(w->Put("large", std::string(5000, static_cast<char>('0' + i % 10))).ok());
      EXPECT_GT(size(), last) << "a commit took free space beside a reader";
      last = size();
    }
    EXPECT_EQ(w->Compact().code(), Status::Code::kBusy);
    r.reset();  // the reader made by Share still holds the file and its commit
    DynArray rec;
    ASSERT_TRUE(shared->Get("k", &rec).ok());
    EXPECT_EQ(rec.view(), "v0");
    ASSERT_TRUE(shared->Get("large", &rec).ok());
    EXPECT_EQ(rec.view(), std::string(5000, '0'));
  }
  const off_t grown = size();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(w->Put("k", "again" + std::to_string(i)).ok());
  // Twenty commits now add less than one commit beside the reader did.
  EXPECT_LT(size() - grown, (grown - before) / 20) << "the space kept for the reader is not reused";
  EXPECT_TRUE(w->Compact().ok());
  ExpectContents(path, {{"k", "again19"}, {"large", std::string(5000, '0')}});
}

// A record put from a stream is the stream's bytes, inline or large; an
// input that fails part way changes nothing, not even the file's size.
TEST(HashedStore, PutFromAStreamWritesWhatArrives) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 1).ok());
  auto w = OpenWriter(path);
  ASSERT_TRUE(w->Put("keep", "kept").ok());
  const auto from = [](const std::string& bytes, size_t fail_after) {
    return [bytes, fail_after, at = size_t{0}](char* buffer, size_t size) mutable -> int64_t {
      if (at >= fail_after) {
        errno = EIO;
        return -1;
      }
      const size_t n = std::min({size, bytes.size() - at, size_t{70000}});
      std::copy_n(bytes.data() + at, n, buffer);
      at += n;
      return static_cast<int64_t>(n);
    };
  };
  std::string large(3 << 20, 'L');
  for (size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>(i % 251);
  for (const std::string& record : {std::string(), std::string("short"),
                                    std::string(format::kMaxInlineRecordBytes, 'i'), large}) {
    ASSERT_TRUE(w->PutFrom("k", from(record, SIZE_MAX)).ok()) << record.size();
    auto r = OpenReader(path);
    DynArray got;
    ASSERT_TRUE(r->Get("k", &got).ok());
    EXPECT_EQ(got.view(), record) << record.size();
  }
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const Status s = w->PutFrom("k2", from(large, size_t{1} << 20));
  EXPECT_EQ(s.code(), Status::Code::kIoError) << s.message();
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  ExpectContents(path, {{"keep", "kept"}, {"k", large}});
}

TEST(HashedStore, ScanGoesOnAcrossCommitsThatReuseItsSpace) {
  // A scan half done when a writer rewrites every record several times in
  // small commits still lists each key once and reads only values some
  // commit held: keys then Get, and records in place. With its lock the
  // reader reads its own commit throughout; without it (a file system
  // without open-file locks) the space it knew is reused and it moves on.
  for (const bool locked : {true, false}) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(in_place ? "records in place" : "keys, then Get") +
                   (locked ? ", locked" : ", without the lock"));
      TempTree tree;
      std::map<std::string, std::string> first;
      for (int i = 0; i < 3000; ++i)
        first["k" + std::to_string(i)] = "round 0 " + std::string(120, 'x');
      const std::string path = tree.CreateHashedFile("f", first);
      auto r = locked ? OpenReader(path) : OpenUnlockedReader(path);
      EXPECT_EQ(r->KeepsItsCommit(), locked);
      auto cursor = r->NewKeyCursor();
      std::map<std::string, int> listed;
      int later_rounds = 0;
      DynArray key, rec;
      bool done = false;
      auto step = [&] {
        if (in_place) {
          RecordInPlace entry;
          Status s = cursor->NextRecord(&entry, &done);
          ASSERT_TRUE(s.ok()) << s.message();
          if (done) return;
          key.assign(entry.key);
          rec.assign(entry.record);
        } else {
          Status s = cursor->Next(&key, &done);
          ASSERT_TRUE(s.ok()) << s.message();
          if (done) return;
          s = r->Get(key.view(), &rec);
          ASSERT_TRUE(s.ok()) << key.str() << ": " << s.message();
        }
        ++listed[key.str()];
        ASSERT_EQ(rec.view().substr(0, 6), "round ") << rec.str();
        EXPECT_EQ(rec.size(), first[key.str()].size());
        if (rec.view().substr(0, 7) != "round 0") ++later_rounds;
      };
      for (int i = 0; i < 1500; ++i) step();
      {
        auto w = OpenWriter(path);
        for (int round = 1; round <= 3; ++round) {
          int n = 0;
          for (const auto& [k, v] : first) {
            if (n++ % 50 == 0) {
              ASSERT_TRUE(w->Begin().ok());
            }
            ASSERT_TRUE(w->Put(k, "round " + std::to_string(round) + std::string(121, 'x')).ok());
            if (n % 50 == 0) {
              ASSERT_TRUE(w->Commit().ok());
            }
          }
          ASSERT_TRUE(w->Commit().ok());
        }
      }
      while (!done) step();
      EXPECT_EQ(listed.size(), first.size());
      for (const auto& [k, n] : listed) EXPECT_EQ(n, 1) << k;
      if (locked) {
        EXPECT_EQ(later_rounds, 0) << "the scan left its commit";
      } else {
        EXPECT_GT(later_rounds, 0) << "the scan never had to move to a newer commit";
      }
    }
  }
}

// A scan near the end of a file that a writer then empties: the reader
// (without its lock) moves to the newer commit, where the file has contracted to far fewer
// groups than the one the scan was in. The scan ends there cleanly; it
// never reports the sound file as damaged.
TEST(HashedStore, ScanPastTheGroupsOfAContractedFileEndsCleanly) {
  TempTree tree;
  std::map<std::string, std::string> first;
  for (int i = 0; i < 3000; ++i) first["k" + std::to_string(i)] = std::string(120, 'x');
  const std::string path = tree.CreateHashedFile("f", first);
  auto r = OpenUnlockedReader(path);
  const uint64_t groups_before = r->GroupCount();
  auto cursor = r->NewKeyCursor();
  DynArray key, rec;
  bool done = false;
  for (int i = 0; i < 2990; ++i) {
    ASSERT_TRUE(cursor->Next(&key, &done).ok());
    ASSERT_FALSE(done);
  }
  {
    auto w = OpenWriter(path);
    ASSERT_TRUE(w->Begin().ok());
    for (const auto& [k, v] : first) {
      if (k != "k0") {
        ASSERT_TRUE(w->Delete(k).ok());
      }
    }
    ASSERT_TRUE(w->Commit().ok());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(w->Put("k0", std::string(100 + i, 'y')).ok());
  }
  // The lookup finds its old space gone and moves the reader on.
  Status s = r->Get("k0", &rec);
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_LT(r->GroupCount(), groups_before);
  for (int steps = 0; !done; ++steps) {
    s = cursor->Next(&key, &done);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_LT(steps, 3000);
  }
}

// The scan in place gives every key once with exactly its record, inline
// or large, even when lookups of other keys on the same reader replace its
// group between two steps.
TEST(HashedStore, RecordScanGivesEveryRecordOnceWhateverTheReaderDoesBetweenSteps) {
  TempTree tree;
  std::map<std::string, std::string> want;
  for (int i = 0; i < 2000; ++i) {
    const size_t size = i % 97 == 0 ? 5000 + static_cast<size_t>(i) : static_cast<size_t>(i % 700);
    want["key" + std::to_string(i)] = std::string(size, static_cast<char>('a' + i % 26));
  }
  const std::string path = tree.CreateHashedFile("f", want);
  struct Case {
    const char* name;
    int lookup_every;  // steps between lookups of another key; 0 none
    bool second_scan;  // a second scan of the same reader, a step after each step
    bool look_back;    // after each lookup, one of the key just handed out
  };
  // Looking back after a lookup of another group loads the scan's own group
  // again for the lookup, its entries unchecked.
  const Case kCases[] = {{"scan alone", 0, false, false},
                         {"a lookup every step", 1, false, false},
                         {"every seventh", 7, false, false},
                         {"a lookup and a look back every step", 1, false, true},
                         {"two scans side by side", 0, true, false},
                         {"two scans and a lookup every third step", 3, true, true}};
  for (const Case& c : kCases) {
    auto r = OpenReader(path);
    auto scan = r->NewKeyCursor();
    auto second = r->NewKeyCursor();
    std::map<std::string, int> seen, seen_second;
    bool second_done = !c.second_scan;
    // One step of a scan: false at its end.
    std::string last;  // the key the first scan handed out last
    const auto step_of = [&](KeyCursor& cursor, std::map<std::string, int>& counts) {
      RecordInPlace entry;
      bool done = false;
      Status s = cursor.NextRecord(&entry, &done);
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.message();
      if (done || !s.ok()) return false;
      const std::string key(entry.key);
      EXPECT_EQ(entry.record, want.at(key)) << c.name << ": " << key;
      ++counts[key];
      if (&counts == &seen) last = key;
      return true;
    };
    std::string_view other;
    for (int step = 1; step_of(*scan, seen); ++step) {
      if (!second_done) second_done = !step_of(*second, seen_second);
      if (c.lookup_every > 0 && step % c.lookup_every == 0) {
        const std::string probe = "key" + std::to_string(step * 7919 % 2000);
        for (const std::string& k : {probe, c.look_back ? last : probe}) {
          ASSERT_TRUE(r->Find(k, &other).ok()) << c.name << ": " << k;
          EXPECT_EQ(other, want.at(k)) << c.name << ": " << k;
        }
      }
    }
    while (!second_done) second_done = !step_of(*second, seen_second);
    for (const auto* counts : {&seen, &seen_second}) {
      if (counts == &seen_second && !c.second_scan) continue;
      EXPECT_EQ(counts->size(), want.size()) << c.name;
      for (const auto& [k, n] : *counts) EXPECT_EQ(n, 1) << c.name << ": " << k;
    }
  }
}

// A writer process committing as fast as it can beside readers that open,
// list, read and check the file over and over: each commit reuses space
// that the commit two before freed, so readers meet reused extents all the
// time. No reader may report damage, and the checker may never call the
// file damaged (it may say the file kept changing).
TEST(HashedStore, ReadersAndTheCheckerBesideAWritingProcessNeverSeeDamage) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 1).ok());
  constexpr int kCommits = 1500;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<Writer> w;
    if (!Writer::Open(path, &w).ok()) _exit(3);
    for (int i = 0; i < kCommits; ++i) {
      const std::string key = "k" + std::to_string(i % 12);
      // Sizes on both sides of the inline limit, so large records move too.
      const Status s = i % 5 == 4 ? w->Delete(key)
                                  : w->Put(key, std::string(static_cast<size_t>(i * 397 % 5000),
                                                            static_cast<char>('a' + i % 26)));
      if (!s.ok() && !s.IsNotFound()) _exit(4);
    }
    _exit(0);
  }
  std::unique_ptr<Reader> lasting = OpenReader(path);  // opened before every commit
  int rounds = 0;
  for (bool writer_done = false; !writer_done || rounds == 0; ++rounds) {
    int status = 0;
    writer_done = waitpid(child, &status, WNOHANG) == child;
    if (writer_done) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::unique_ptr<Reader> r;
    Status s = Reader::Open(path, &r);
    ASSERT_TRUE(s.ok()) << "round " << rounds << ": " << s.message();
    auto cursor = r->NewKeyCursor();
    DynArray key, rec;
    for (bool done = false;;) {
      s = cursor->Next(&key, &done);
      ASSERT_TRUE(s.ok()) << "round " << rounds << ": " << s.message();
      if (done) break;
      for (Reader* reader : {r.get(), lasting.get()}) {
        s = reader->Get(key.view(), &rec);
        ASSERT_TRUE(s.ok() || s.IsNotFound()) << "round " << rounds << ": " << s.message();
        if (s.ok() && !rec.empty()) {
          ASSERT_EQ(rec.view()[0], rec.view()[rec.size() - 1]);
        }
      }
    }
    std::vector<std::string> problems;
    s = CheckFile(path, &problems);
    ASSERT_TRUE(s.ok() || s.code() == Status::Code::kBusy)
        << "round " << rounds << ": " << s.message();
  }
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckFile(path, &problems).ok());
}

// Deleting records merges groups back: a file that grew to hundreds of
// groups and was emptied again returns to its first groups and shrinks to
// a small part of its size, whether the deletes come in batches or alone.
TEST(HashedStore, AnEmptiedFileShrinksBack) {
  // Durability is not what is tested here: the commits skip their syncs.
  trawl::testing::NoSyncCalls calls;
  WriterOptions options;
  options.os = &calls;
  for (int per_commit : {1000, 1}) {
    TempTree tree;
    const std::string path = tree.Path("f");
    ASSERT_TRUE(Writer::Create(path).ok());
    const int records = per_commit == 1 ? 3000 : 20000;
    std::unique_ptr<Writer> w;
    ASSERT_TRUE(Writer::Open(path, options, &w).ok());
    ASSERT_TRUE(w->Begin().ok());
    for (int i = 0; i < records; ++i) {
      ASSERT_TRUE(w->Put("key" + std::to_string(i), std::string(100 + i % 50, 'r')).ok());
      if (i % 1000 == 999) {
        ASSERT_TRUE(w->Commit().ok());
        ASSERT_TRUE(w->Begin().ok());
      }
    }
    ASSERT_TRUE(w->Commit().ok());
    FileStats grown;
    ASSERT_TRUE(StatFile(path, &grown).ok());
    ASSERT_GT(grown.groups, 40u);
    // Half the records go, then the rest; the half left reads back whole.
    std::map<std::string, std::string> left;
    for (int i = 0; i < records; ++i) {
      if (per_commit > 1 && i % per_commit == 0) {
        ASSERT_TRUE(w->Begin().ok());
      }
      if (i % 2 == 0) {
        ASSERT_TRUE(w->Delete("key" + std::to_string(i)).ok());
      } else {
        left["key" + std::to_string(i)] = std::string(100 + i % 50, 'r');
      }
      if (per_commit > 1 && i % per_commit == per_commit - 1) {
        ASSERT_TRUE(w->Commit().ok());
      }
    }
    ExpectContents(path, left);
    // Compacting leaves the records' bytes and little more; reading goes on.
    FileStats half;
    ASSERT_TRUE(w->Compact().ok());
    ASSERT_TRUE(StatFile(path, &half).ok());
    EXPECT_LT(half.free_bytes * 20, half.file_bytes)
        << half.free_bytes << " of " << half.file_bytes;
    EXPECT_LT(half.file_bytes * 10, grown.file_bytes * 6);
    ExpectContents(path, left);
    for (const auto& [k, v] : left) {
      ASSERT_TRUE(w->Delete(k).ok());
    }
    FileStats emptied;
    ASSERT_TRUE(StatFile(path, &emptied).ok());
    EXPECT_EQ(emptied.groups, emptied.modulo) << per_commit;
    EXPECT_EQ(emptied.records, 0u);
    EXPECT_LT(emptied.file_bytes * 10, grown.file_bytes)
        << per_commit << ": " << emptied.file_bytes << " of " << grown.file_bytes;
    ASSERT_TRUE(w->Compact().ok());
    w.reset();
    FileStats compacted;
    ASSERT_TRUE(StatFile(path, &compacted).ok());
    // The header blocks, an empty directory and nothing else.
    EXPECT_LT(compacted.file_bytes, format::kDataStart + 1024) << per_commit;
    ExpectContents(path, {});
  }
}

// Emptied in one batch, or in a few large ones, a file gives its space back
// at the commit itself, without a compact: what a commit frees cannot be
// cut from the end before the next commit, so the commit makes one.
TEST(HashedStore, AFileEmptiedInLargeBatchesShrinksBackWithoutACompact) {
  trawl::testing::NoSyncCalls calls;
  WriterOptions options;
  options.os = &calls;
  options.batch_memory_bytes = 1 << 20;  // the batch spills to the file
  for (int batches : {1, 3}) {
    TempTree tree;
    const std::string path = tree.Path("f");
    ASSERT_TRUE(Writer::Create(path).ok());
    std::unique_ptr<Writer> w;
    ASSERT_TRUE(Writer::Open(path, options, &w).ok());
    constexpr int kRecords = 20000;
    ASSERT_TRUE(w->Begin().ok());
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_TRUE(w->Put("key" + std::to_string(i), std::string(200 + i % 3000, 'r')).ok());
    }
    ASSERT_TRUE(w->Commit().ok());
    FileStats grown;
    ASSERT_TRUE(StatFile(path, &grown).ok());
    for (int b = 0; b < batches; ++b) {
      ASSERT_TRUE(w->Begin().ok());
      for (int i = b; i < kRecords; i += batches) {
        ASSERT_TRUE(w->Delete("key" + std::to_string(i)).ok());
      }
      ASSERT_TRUE(w->Commit().ok());
    }
    w.reset();
    FileStats emptied;
    ASSERT_TRUE(StatFile(path, &emptied).ok());
    EXPECT_EQ(emptied.records, 0u);
    EXPECT_LT(emptied.file_bytes * 100, grown.file_bytes)
        << batches << ": " << emptied.file_bytes << " of " << grown.file_bytes;
    ExpectContents(path, {});
  }
}

// Beside an open reader a commit that frees most of the file gives nothing
// back, so it is one commit, not one followed by commits that could only
// add to the end; the reader reads its records throughout. Once the reader
// has closed, the next commit gives the space back.
TEST(HashedStore, BesideAnOpenReaderAnEmptiedFileWaitsToShrink) {
  trawl::testing::NoSyncCalls calls;
  WriterOptions options;
  options.os = &calls;
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path).ok());
  std::unique_ptr<Writer> w;
  ASSERT_TRUE(Writer::Open(path, options, &w).ok());
  constexpr int kRecords = 3000;
  const auto value = [](int i) {
    return std::string(1000 + i % 7, static_cast<char>('a' + i % 26));
  };
  ASSERT_TRUE(w->Begin().ok());
  for (int i = 0; i < kRecords; ++i) ASSERT_TRUE(w->Put("key" + std::to_string(i), value(i)).ok());
  ASSERT_TRUE(w->Commit().ok());
  FileStats grown;
  ASSERT_TRUE(StatFile(path, &grown).ok());
  {
    auto r = OpenReader(path);
    ASSERT_TRUE(r->KeepsItsCommit());
    ASSERT_TRUE(w->Begin().ok());
    for (int i = 0; i < kRecords; ++i) ASSERT_TRUE(w->Delete("key" + std::to_string(i)).ok());
    ASSERT_TRUE(w->Commit().ok());
    FileStats emptied;
    ASSERT_TRUE(StatFile(path, &emptied).ok());
    EXPECT_EQ(emptied.commit, grown.commit + 1);
    EXPECT_EQ(emptied.records, 0u);
    EXPECT_GE(emptied.file_bytes, grown.file_bytes);
    DynArray rec;
    for (int i = 0; i < kRecords; i += 97) {
      ASSERT_TRUE(r->Get("key" + std::to_string(i), &rec).ok()) << i;
      EXPECT_EQ(rec.view(), value(i)) << i;
    }
  }
  ASSERT_TRUE(w->Put("after", "the reader").ok());
  FileStats shrunk;
  ASSERT_TRUE(StatFile(path, &shrunk).ok());
  EXPECT_LT(shrunk.file_bytes * 10, grown.file_bytes) << shrunk.file_bytes;
  w.reset();
  ExpectContents(path, {{"after", "the reader"}});
}

// zvx compact through the executable: the records stay, the free space goes.
TEST(HashedStore, ZvxCompactKeepsTheRecordsAndDropsTheFreeSpace) {
  TempTree tree;
  std::map<std::string, std::string> all, left;
  for (int i = 0; i < 600; ++i)
    all["k" + std::to_string(i)] = std::string(i % 7 == 0 ? 3000 : 90, 'c');
  const std::string path = tree.CreateHashedFile("F", all);
  {
    auto w = OpenWriter(path);
    ASSERT_TRUE(w->Begin().ok());
    for (const auto& [k, v] : all) {
      if (k.back() == '3') {
        left[k] = v;
      } else {
        ASSERT_TRUE(w->Delete(k).ok());
      }
    }
    ASSERT_TRUE(w->Commit().ok());
  }
  FileStats before, after;
  ASSERT_TRUE(StatFile(path, &before).ok());
  const trawl::testing::RunOutput r = trawl::testing::RunExecutable("zvx", {"compact", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(StatFile(path, &after).ok());
  EXPECT_LT(after.file_bytes, before.file_bytes);
  EXPECT_LT(after.free_bytes, 1024u) << after.free_bytes;
  ExpectContents(path, left);
}

TEST(HashedStore, SixtyFourMebibyteRecord) {
  TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path).ok());
  std::string big(64u << 20, '\0');
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i * 31);
  {
    auto w = OpenWriter(path);
    ASSERT_TRUE(w->Put("big", big).ok());
    ASSERT_TRUE(w->Put("small", "s").ok());
  }
  auto r = OpenReader(path);
  DynArray rec;
  ASSERT_TRUE(r->Get("big", &rec).ok());
  EXPECT_TRUE(rec.view() == big);
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckFile(path, &problems).ok());
}

// Every checksum path computes the same bytes: a file written with one is
// read, listed and checked sound with every other.
TEST(HashedStore, FileWrittenOnOneChecksumPathReadsOnEveryOther) {
  std::map<std::string, std::string> want;
  for (int i = 0; i < 300; ++i) {
    want["key" + std::to_string(i)] = std::string(static_cast<size_t>(i * 37 % 3000), 'a' + i % 26);
  }
  want["large"] = std::string(200'000, '\xFE');
  for (const cpu::Path writer_path : cpu::SupportedPaths()) {
    TempTree tree;
    const std::string path = tree.Path("f");
    {
      const cpu::ScopedPath forced(writer_path);
      ASSERT_TRUE(Writer::Create(path).ok());
      auto w = OpenWriter(path);
      ASSERT_TRUE(w->Begin().ok());
      for (const auto& [key, record] : want) ASSERT_TRUE(w->Put(key, record).ok());
      ASSERT_TRUE(w->Commit().ok());
    }
    for (const cpu::Path reader_path : cpu::SupportedPaths()) {
      const cpu::ScopedPath forced(reader_path);
      SCOPED_TRACE(std::string("written on ") + std::string(cpu::PathName(writer_path)) +
                   ", read on " + std::string(cpu::PathName(reader_path)));
      ExpectContents(path, want);
    }
  }
}

TEST(HashedStore, AFifoSwappedInForTheFileIsRefusedWithoutWaiting) {
  const std::vector<std::pair<const char*, std::function<Status(const std::string&, OsCalls*)>>>
      kOpens = {
          {"reader",
           [](const std::string& path, OsCalls* os) {
             std::unique_ptr<Reader> r;
             return Reader::Open(path, &r, os);
           }},
          {"writer",
           [](const std::string& path, OsCalls* os) {
             std::unique_ptr<Writer> w;
             WriterOptions options;
             options.os = os;
             return Writer::Open(path, options, &w);
           }},
          {"check",
           [](const std::string& path, OsCalls* os) {
             std::vector<std::string> problems;
             return CheckFile(path, &problems, nullptr, os);
           }},
          {"stat",
           [](const std::string& path, OsCalls* os) {
             FileStats stats;
             return StatFile(path, &stats, os);
           }},
      };
  for (const auto& [name, open_it] : kOpens) {
    TempTree tree;
    const std::string path = tree.CreateHashedFile("F", {{"k", "v"}});
    const std::string fifo = tree.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    trawl::testing::FifoSwap calls(path, fifo, 1);
    trawl::testing::FifoWatchdog watchdog(path);
    const Status s = open_it(path, &calls);
    EXPECT_FALSE(watchdog.Finish()) << name << ": the open waited on the FIFO";
    EXPECT_EQ(s.code(), Status::Code::kIoError) << name;
    EXPECT_EQ(s.message(), "cannot open " + path + ": not a regular file") << name;
  }
}

TEST(HashedStore, CreateNeverLeavesAPartialFile) {
  TempTree tree;
  // A folder that does not exist: nothing is created anywhere.
  EXPECT_FALSE(Writer::Create(tree.Path("no/such/f")).ok());
  const std::string path = tree.Create("taken", "not a hashed file");
  EXPECT_FALSE(Writer::Create(path).ok());
  EXPECT_EQ(trawl::testing::ReadFile(path), "not a hashed file");
  std::unique_ptr<Reader> r;
  EXPECT_TRUE(Reader::Open(path, &r).IsCorruption());
}

}  // namespace
}  // namespace zovix::hashed
