// Damaged and hostile files: every byte flipped in turn, every truncation,
// and structures whose checksums have been fixed up to match bad contents.
// The reader must never crash or hand out damaged bytes as a record, and
// the checker must find every harmful change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace zovix::hashed {
namespace {

using trawl::testing::ReadFile;
using trawl::testing::RunExecutable;
using trawl::testing::RunOutput;
using trawl::testing::TempTree;

const std::map<std::string, std::string>& Records() {
  static const auto* records = new std::map<std::string, std::string>{
      {"alpha", "one\xFEtwo\xFDthree"},
      {"beta", std::string(300, 'b')},
      {"gamma", ""},
      {"delta", std::string(3000, 'd')},  // stored apart from its group
      {"k\xFE"
       "e\xFCy",
       "marks"},
      {"eps", "e"},
  };
  return *records;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets one byte of the file in place.
void PokeByte(const std::string& path, size_t at, char value) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f.put(value);
}

// True for bytes inside the zero padding between the preamble, the header
// slots and the data; damage there is sampled rather than tried everywhere.
bool InPadding(size_t at) {
  using namespace format;
  if (at >= kDataStart) return false;
  if (at < kPreambleBytes) return false;
  for (uint64_t slot : kSlotOffset) {
    if (at >= slot && at < slot + kSlotBytes) return false;
  }
  return true;
}

// What a damaged file gives through the reader.
struct Seen {
  bool opened = false;
  int intact = 0;   // records read back exactly
  int wrong = 0;    // records read back with other bytes: never allowed
  int foreign = 0;  // listed keys that were never written: never allowed
  bool check_ok = false;
};

Seen Inspect(const std::string& path) {
  Seen seen;
  std::unique_ptr<Reader> r;
  if (Reader::Open(path, &r).ok()) {
    seen.opened = true;
    auto cursor = r->NewKeyCursor();
    DynArray key;
    bool done = false;
    for (int steps = 0; steps < 1000; ++steps) {  // a cursor that never ends fails below
      Status s = cursor->Next(&key, &done);
      if (done) break;
      if (s.ok() && !Records().count(key.str())) ++seen.foreign;
    }
    EXPECT_TRUE(done) << "the key cursor did not end";
    // The scan in place hands out only the bytes written, each key once.
    auto scan = r->NewKeyCursor();
    std::map<std::string, int> scanned;
    RecordInPlace entry;
    done = false;
    for (int steps = 0; steps < 1000 && !done; ++steps) {
      Status s = scan->NextRecord(&entry, &done);
      if (!s.ok()) {
        EXPECT_TRUE(entry.record.empty()) << "a failed step handed out a record";
        continue;
      }
      if (done) break;
      const auto it = Records().find(std::string(entry.key));
      if (it == Records().end()) {
        ++seen.foreign;
      } else if (entry.record != it->second) {
        ++seen.wrong;
      }
      EXPECT_EQ(++scanned[std::string(entry.key)], 1) << "scanned twice";
    }
    EXPECT_TRUE(done) << "the record scan did not end";
    DynArray rec;
    for (const auto& [k, v] : Records()) {
      if (!r->Get(k, &rec).ok()) continue;
      if (rec.view() == v) {
        ++seen.intact;
      } else {
        ++seen.wrong;
      }
    }
  }
  std::vector<std::string> problems;
  seen.check_ok = CheckFile(path, &problems).ok();
  return seen;
}

class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tree_.CreateHashedFile("f", Records());
    original_ = ReadFile(path_);
    ASSERT_GT(original_.size(), format::kDataStart);
  }
  TempTree tree_;
  std::string path_;
  std::string original_;
};

TEST_F(DamageTest, EveryFlippedByteIsHarmlessOrDetected) {
  const int all = static_cast<int>(Records().size());
  for (size_t at = 0; at < original_.size(); ++at) {
    if (InPadding(at) && at % 251 != 0) continue;
    PokeByte(path_, at, static_cast<char>(original_[at] ^ 0x41));
    const Seen seen = Inspect(path_);
    PokeByte(path_, at, original_[at]);
    ASSERT_EQ(seen.wrong, 0) << "damaged record returned as data, byte " << at;
    ASSERT_EQ(seen.foreign, 0) << "damaged key listed, byte " << at;
    // A clean check means the damage touched nothing in use, or it hit the
    // newest header and the file reads as the commit before (empty).
    if (seen.check_ok) {
      ASSERT_TRUE(seen.intact == all || seen.intact == 0) << "byte " << at;
    }
    // Damage to the records and groups themselves is always found.
    if (at >= format::kDataStart && seen.intact < all) {
      ASSERT_FALSE(seen.check_ok) << "byte " << at;
    }
  }
}

// The preamble says where each key lies (its seed and modulo): with any of
// its bytes up to and with its checksum changed, no key could be found where
// the listing shows it, so the file is refused by the reader, the writer
// and the check alike.
TEST_F(DamageTest, EveryFlippedPreambleByteRefusesTheFile) {
  constexpr size_t kChecked = 28;  // signature, version, seed, modulo, a reserved word, checksum
  for (size_t at = 0; at < kChecked; ++at) {
    for (const char bit : {'\x01', '\x80'}) {
      PokeByte(path_, at, static_cast<char>(original_[at] ^ bit));
      std::unique_ptr<Reader> r;
      const Status read = Reader::Open(path_, &r);
      std::unique_ptr<Writer> w;
      const Status write = Writer::Open(path_, &w);
      w.reset();
      std::vector<std::string> problems;
      const Status checked = CheckFile(path_, &problems);
      PokeByte(path_, at, original_[at]);
      EXPECT_FALSE(read.ok()) << "byte " << at;
      EXPECT_FALSE(write.ok()) << "byte " << at;
      EXPECT_FALSE(checked.ok()) << "byte " << at;
    }
  }
  EXPECT_EQ(ReadFile(path_), original_);
}

TEST_F(DamageTest, EveryTruncationIsDetected) {
  // From the longest cut down, so each step only shortens the file.
  for (size_t len = original_.size(); len-- > 0;) {
    if (InPadding(len) && len % 251 != 0) continue;
    ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(len)), 0);
    const Seen seen = Inspect(path_);
    ASSERT_EQ(seen.wrong, 0) << "length " << len;
    ASSERT_EQ(seen.foreign, 0) << "length " << len;
    ASSERT_FALSE(seen.check_ok) << "length " << len;
  }
}

TEST_F(DamageTest, DamageToOneRecordLeavesTheOthersReadable) {
  const std::string& payload = Records().at("beta");
  const size_t at = original_.find(payload);
  ASSERT_NE(at, std::string::npos);
  std::string bytes = original_;
  bytes[at + 10] = 'X';
  WriteBytes(path_, bytes);
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(Reader::Open(path_, &r).ok());
  DynArray rec;
  EXPECT_TRUE(r->Get("beta", &rec).IsCorruption());
  for (const auto& [k, v] : Records()) {
    if (k == "beta") continue;
    Status s = r->Get(k, &rec);
    // Keys in beta's group cannot tell whether they are the damaged one
    // only when they are missing; present keys read normally.
    ASSERT_TRUE(s.ok()) << k << ": " << s.message();
    EXPECT_EQ(rec.view(), v);
  }
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckFile(path_, &problems).IsCorruption());
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("damaged record"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("key 'beta'"), std::string::npos) << problems[0];
}

// The scan in place reports damage as listing and reading do: a damaged
// inline record as its group's one error before its sound keys, a damaged
// large record with its key, the scan going on after both.
TEST_F(DamageTest, RecordScanNamesDamagedGroupsAndLargeRecords) {
  std::string bytes = original_;
  for (const char* key : {"beta", "delta"}) {
    const size_t at = bytes.find(Records().at(key));
    ASSERT_NE(at, std::string::npos) << key;
    bytes[at + 10] = 'X';
  }
  WriteBytes(path_, bytes);
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(Reader::Open(path_, &r).ok());
  auto scan = r->NewKeyCursor();
  std::map<std::string, std::string> read;
  std::vector<std::string> failed_keys;
  int group_errors = 0;
  RecordInPlace entry;
  for (bool done = false; !done;) {
    Status s = scan->NextRecord(&entry, &done);
    if (s.ok() && !done) {
      read[std::string(entry.key)] = std::string(entry.record);
    } else if (!s.ok()) {
      EXPECT_TRUE(s.IsCorruption()) << s.message();
      if (entry.key.empty()) {
        ++group_errors;
      } else {
        failed_keys.emplace_back(entry.key);
      }
    }
  }
  EXPECT_EQ(group_errors, 1);
  EXPECT_EQ(failed_keys, std::vector<std::string>{"delta"});
  for (const auto& [k, v] : Records()) {
    if (k == "beta" || k == "delta") {
      EXPECT_EQ(read.count(k), 0u) << k;
    } else {
      EXPECT_EQ(read[k], v) << k;
    }
  }
}

TEST_F(DamageTest, ABrokenNewestHeaderSlotFallsBackToTheCommitBeforeWithANote) {
  // The file was filled in one commit after its creation, so the slot at
  // the second offset is the newest; the first holds the empty file.
  const size_t at = format::kSlotOffset[1] + 40;
  PokeByte(path_, at, static_cast<char>(original_[at] ^ 1));
  std::vector<std::string> problems, notes;
  EXPECT_TRUE(CheckFile(path_, &problems, &notes).ok());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("commit 1"), std::string::npos) << notes[0];
  EXPECT_EQ(Inspect(path_).intact, 0);
}

// A file with one group holding one entry, every checksum valid; the
// group header claims count entries.
std::string OneGroupImage(const std::string& key, const format::Ref* separate,
                          const std::string& inline_record, uint32_t count) {
  using namespace format;
  Preamble pre;
  pre.modulo = 1;
  GroupEncoder enc(0, count);
  enc.Add(key, separate, inline_record);
  const std::string group = enc.bytes();
  std::vector<Ref> dir(kDirFanout);
  dir[0] = {kDataStart, static_cast<uint32_t>(group.size()), enc.crc()};
  const std::string dir_bytes = EncodeRefs(kTagDir, 0, dir);
  const uint64_t dir_at = kDataStart + group.size();
  const std::string top = EncodeRefs(
      kTagTop, 0, {Ref{dir_at, static_cast<uint32_t>(dir_bytes.size()), Crc32c(dir_bytes)}});
  const uint64_t top_at = dir_at + dir_bytes.size();
  Slot slot;
  slot.seq = 1;
  slot.groups = 1;
  slot.records = 1;
  slot.load = EntryBytes(key.size(), separate != nullptr, inline_record.size());
  slot.top = {top_at, static_cast<uint32_t>(top.size()), Crc32c(top)};
  slot.end = top_at + top.size();
  std::string image(kDataStart, '\0');
  const std::string p = EncodePreamble(pre);
  image.replace(0, p.size(), p);
  const std::string s = EncodeSlot(slot);
  image.replace(kSlotOffset[0], s.size(), s);
  return image + group + dir_bytes + top;
}

// Hostile structures with valid checksums: the bounds checks, not the
// checksums, must catch them.
TEST(HostileFile, ValidChecksumsOverBadStructureNeverMisread) {
  const format::Ref past_end{1u << 30, 5000, 0};
  const format::Ref onto_header{100, 5000, 0};
  const format::Ref overlapping{format::kDataStart, 5000, 0};
  struct Case {
    const char* name;
    std::string image;
  };
  const Case kCases[] = {
      {"record pointer past the end", OneGroupImage("k", &past_end, "", 1)},
      {"record pointer into the header", OneGroupImage("k", &onto_header, "", 1)},
      {"record pointer over the group", OneGroupImage("k", &overlapping, "", 1)},
      {"entry count larger than the group", OneGroupImage("k", nullptr, "v", 1000)},
      {"entry count of zero with bytes after", OneGroupImage("k", nullptr, "v", 0)},
  };
  for (const Case& c : kCases) {
    TempTree tree;
    const std::string path = tree.Create("f", c.image);
    std::unique_ptr<Reader> r;
    ASSERT_TRUE(Reader::Open(path, &r).ok()) << c.name;
    DynArray rec;
    Status s = r->Get("k", &rec);
    EXPECT_TRUE(s.IsCorruption()) << c.name << ": " << s.message();
    auto cursor = r->NewKeyCursor();
    DynArray key;
    bool done = false;
    s = cursor->Next(&key, &done);
    EXPECT_TRUE(!s.ok() || done || key.view() == "k") << c.name;
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckFile(path, &problems).IsCorruption()) << c.name;
  }
  // The image builder itself makes a sound file.
  TempTree tree;
  const std::string path = tree.Create("f", OneGroupImage("k", nullptr, "v", 1));
  std::vector<std::string> problems;
  Status s = CheckFile(path, &problems);
  EXPECT_TRUE(s.ok()) << s.message();
}

// ---- Hostile shapes: headers and lists whose checksums are valid but whose
// numbers describe no possible file, or a file other than the one on disk.

// The slot the reader uses: the valid one with the larger commit number.
int CurrentSlot(const std::string& image) {
  using namespace format;
  Slot a, b;
  const bool va = DecodeSlot(std::string_view(image).substr(kSlotOffset[0], kSlotBytes), &a);
  const bool vb = DecodeSlot(std::string_view(image).substr(kSlotOffset[1], kSlotBytes), &b);
  return va && (!vb || a.seq > b.seq) ? 0 : 1;
}

// Rewrites the current slot through edit, with a valid checksum.
std::string EditSlot(std::string image, const std::function<void(format::Slot*)>& edit) {
  using namespace format;
  const uint64_t at = kSlotOffset[CurrentSlot(image)];
  Slot slot;
  EXPECT_TRUE(DecodeSlot(std::string_view(image).substr(at, kSlotBytes), &slot));
  edit(&slot);
  image.replace(at, kSlotBytes, EncodeSlot(slot));
  return image;
}

// A preamble rewritten, checksum and all, with another seed: each key whose
// group that seed names differs lies in the wrong group. The reader cannot
// find it by its key though a listing shows it; the check names each one.
TEST(HostileFile, KeysInAnotherGroupThanTheirHashNamesAreNamed) {
  using namespace format;
  std::map<std::string, std::string> records;
  for (int i = 0; i < 16; ++i) records["k" + std::to_string(i)] = "v";
  TempTree tree;
  std::string image = ReadFile(tree.CreateHashedFile("sound", records));
  Preamble pre;
  ASSERT_EQ(pre.seed, kDefaultSeed);
  pre.seed = kDefaultSeed + 1;
  image.replace(0, kPreambleBytes, EncodePreamble(pre));
  Slot slot;
  ASSERT_TRUE(DecodeSlot(std::string_view(image).substr(kSlotOffset[CurrentSlot(image)]), &slot));
  std::vector<std::string> misplaced;
  for (const auto& [key, value] : records) {
    const auto group = [&](uint64_t seed) {
      return GroupOf(HashKey(seed, key), pre.modulo, slot.level, slot.split);
    };
    if (group(kDefaultSeed) != group(pre.seed)) misplaced.push_back(key);
  }
  ASSERT_FALSE(misplaced.empty());
  const std::string path = tree.Create("F", image);
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(Reader::Open(path, &r).ok());
  DynArray rec;
  EXPECT_TRUE(r->Get(misplaced[0], &rec).IsNotFound());
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckFile(path, &problems).IsCorruption());
  std::vector<std::string> named;
  for (const std::string& p : problems) {
    const size_t from = p.find("holds key '");
    const size_t to = p.find("', which belongs to another group");
    if (from != std::string::npos && to != std::string::npos) {
      named.push_back(p.substr(from + 11, to - from - 11));
    }
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, misplaced) << ::testing::PrintToString(problems);
}

// A header with the given shape over a directory of `pages` empty pages,
// written at the start of the data region. The directory's bytes past its
// header are zeros and are left as a hole when the file is made sparse.
struct Shape {
  uint32_t modulo;
  uint32_t level;
  uint64_t split;
  uint64_t groups;
  uint64_t pages;
};
void WriteShape(const std::string& path, const Shape& shape) {
  using namespace format;
  Preamble pre;
  pre.modulo = shape.modulo;
  const std::string head = ExtentHeader(kTagTop, static_cast<uint32_t>(shape.pages), 0);
  const uint64_t top_bytes = kExtentHeaderBytes + shape.pages * kRefBytes;
  uint32_t crc = Crc32c(head);
  const std::string zeros(1 << 20, '\0');
  for (uint64_t left = top_bytes - kExtentHeaderBytes; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, zeros.size());
    crc = Crc32c(std::string_view(zeros).substr(0, n), crc);
    left -= n;
  }
  Slot slot;
  slot.seq = 1;
  slot.level = shape.level;
  slot.split = shape.split;
  slot.groups = shape.groups;
  slot.top = {kDataStart, static_cast<uint32_t>(top_bytes), crc};
  slot.end = kDataStart + top_bytes;
  std::string image(kDataStart, '\0');
  const std::string p = EncodePreamble(pre);
  image.replace(0, p.size(), p);
  const std::string s = EncodeSlot(slot);
  image.replace(kSlotOffset[0], s.size(), s);
  image += head;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(slot.end)), 0);
  ::close(fd);
}

// A run that did not start or died of a signal.
bool Crashed(const RunOutput& r) { return r.status < 0 || r.status >= 128; }

// Every reader, the checker and the writer meet a shape that cannot exist
// as damage: a clear status, never a crash, a division by zero or a write
// out of bounds; through the executables too.
TEST(HostileShape, ImpossibleShapesAreDamageEverywhere) {
  const uint64_t top = uint64_t{1} << 63;
  const Shape kCases[] = {
      // N0 * 2^L = 2^63, so 2m and the group count both wrap.
      {1u << 24, 39, top - 1, UINT64_MAX, 0},
      {1u << 24, 40, 0, 0, 0},  // N0 * 2^L wraps to 0
      {1u << 24, 39, 0, top, 0},
      // More groups than a directory's 32-bit length can hold.
      {1, 36, 0, uint64_t{1} << 36, 0},
  };
  for (const Shape& shape : kCases) {
    const std::string name = "modulo " + std::to_string(shape.modulo) + " level " +
                             std::to_string(shape.level) + " split " + std::to_string(shape.split);
    TempTree tree;
    const std::string path = tree.Path("F");
    WriteShape(path, shape);
    std::unique_ptr<Reader> r;
    Status s = Reader::Open(path, &r);
    EXPECT_TRUE(s.IsCorruption()) << name << ": " << s.message();
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckFile(path, &problems).IsCorruption()) << name;
    std::unique_ptr<Writer> w;
    EXPECT_TRUE(Writer::Open(path, &w).IsCorruption()) << name;

    const std::vector<std::vector<std::string>> kRuns = {
        {"trawl", "-l", "x", path}, {"zvx", "keys", path},
        {"zvx", "read", path, "K"}, {"zvx", "write", path, "K"},
        {"zvx", "check", path},     {"zvx", "export", path, tree.Path("out")},
    };
    for (const auto& run : kRuns) {
      trawl::testing::RunOptions options;
      options.input = "record";
      const RunOutput out =
          RunExecutable(run[0], std::vector<std::string>(run.begin() + 1, run.end()), options);
      EXPECT_FALSE(Crashed(out)) << name << ": " << run[0] << " " << run[1] << " died: " << out.err;
      EXPECT_NE(out.status, 0) << name << ": " << run[0] << " " << run[1];
    }
  }
}

// A sparse file of 2^32 empty groups takes 12 KiB on disk. Every reader
// and the checker pass its empty directory pages a page at a time (not a
// group at a time) and keep only the pages in use.
TEST(HostileShape, ASparseFileOfEmptyGroupsIsWalkedByItsPages) {
  TempTree tree;
  const std::string path = tree.Path("F");
  const uint64_t groups = uint64_t{1} << 32;
  WriteShape(path, {1, 32, 0, groups, groups / format::kDirFanout});
  std::unique_ptr<Reader> r;
  Status s = Reader::Open(path, &r);
  ASSERT_TRUE(s.ok()) << s.message();
  auto cursor = r->NewKeyCursor();
  DynArray key;
  bool done = false;
  EXPECT_TRUE(cursor->Next(&key, &done).ok());
  EXPECT_TRUE(done);
  EXPECT_TRUE(r->Get("K", &key).IsNotFound());
  const RunOutput out = RunExecutable("trawl", {"-l", "x", path});
  EXPECT_EQ(out.status, 1) << out.err;  // read to its end: no record, nothing found
  // No writer makes so many groups for no records: the check calls it
  // damage and a writer refuses it rather than write out a directory of
  // 256 MiB at every commit.
  std::vector<std::string> problems;
  s = CheckFile(path, &problems);
  EXPECT_TRUE(s.IsCorruption()) << s.message();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("4294967296 groups"), std::string::npos) << problems[0];
  std::unique_ptr<Writer> w;
  s = Writer::Open(path, &w);
  EXPECT_TRUE(s.IsCorruption()) << s.message();
}

// 256 groups whose Refs claim nearly 1 GiB each of one sparse range, each
// with a sound header of its own 16 bytes after the last: every reader and
// the checker stop at each group's first impossible entry instead of
// reading 256 GiB.
TEST(HostileShape, GroupsOverOneSparseRangeCostTheirRealBytes) {
  using namespace format;
  TempTree tree;
  const std::string path = tree.Path("F");
  const uint64_t range = kDataStart + kDirExtentBytes + 2 * kExtentHeaderBytes + kRefBytes;
  const uint32_t length = (1u << 30) - 4096;
  std::vector<Ref> groups(kDirFanout);
  std::string headers;
  for (uint64_t g = 0; g < kDirFanout; ++g) {
    groups[g] = {range + g * kExtentHeaderBytes, length, 0};
    headers += ExtentHeader(kTagGroup, 100000, g);
  }
  const std::string page = EncodeRefs(kTagDir, 0, groups);
  const uint64_t page_at = kDataStart;
  const std::string top =
      EncodeRefs(kTagTop, 0, {Ref{page_at, static_cast<uint32_t>(page.size()), Crc32c(page)}});
  Preamble pre;
  pre.modulo = kDirFanout;
  Slot slot;
  slot.seq = 1;
  slot.groups = kDirFanout;
  slot.top = {page_at + page.size(), static_cast<uint32_t>(top.size()), Crc32c(top)};
  slot.end = range + kDirFanout * kExtentHeaderBytes + length;
  std::string image(kDataStart, '\0');
  image.replace(0, kPreambleBytes, EncodePreamble(pre));
  image.replace(kSlotOffset[0], kSlotBytes, EncodeSlot(slot));
  image += page + top;
  image.resize(range, '\0');
  image += headers;
  tree.Create("F", image);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(slot.end)), 0);

  std::unique_ptr<Reader> r;
  ASSERT_TRUE(Reader::Open(path, &r).ok());
  auto cursor = r->NewKeyCursor();
  DynArray key;
  int damaged = 0;
  for (bool done = false; !done;) {
    const Status s = cursor->Next(&key, &done);
    if (!s.ok()) {
      EXPECT_TRUE(s.IsCorruption()) << s.message();
      ++damaged;
    }
  }
  EXPECT_EQ(damaged, 256);
  EXPECT_TRUE(r->Get("K", &key).IsCorruption());
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckFile(path, &problems).IsCorruption());
  EXPECT_FALSE(problems.empty());
  std::unique_ptr<Writer> w;
  Status s = Writer::Open(path, &w);
  if (s.ok()) s = w->Put("K", "v");
  EXPECT_TRUE(s.IsCorruption()) << s.message();
}

// The image with its current slot pointing to a free list of these extents
// appended to it, free_bytes and every checksum valid.
std::string WithFreeList(const std::string& original,
                         const std::vector<format::FreeExtent>& extents) {
  using namespace format;
  const std::string list = EncodeFree(extents);
  std::string image = original + list;
  uint64_t bytes = 0;
  for (const FreeExtent& e : extents) bytes += e.length;
  return EditSlot(image, [&](Slot* s) {
    s->free = {original.size(), static_cast<uint32_t>(list.size()), Crc32c(list)};
    s->free_bytes = bytes;
    s->end = image.size();
  });
}

// Header counts and free lists a reader does not need but a writer would
// act on. The writer refuses the file, the checker names the fault, and
// every record stays as it was.
TEST(HostileShape, TheWriterRefusesCountsAndListsThatDoNotVerify) {
  std::map<std::string, std::string> records;
  for (int i = 0; i < 8; ++i) records["k" + std::to_string(i)] = std::string(40 + i, 'a' + i);
  records["large"] = std::string(5000, 'L');
  TempTree tree;
  const std::string original = ReadFile(tree.CreateHashedFile("sound", records));

  // Free lists over live extents, with free_bytes and every checksum valid.
  const auto free_over = [&](const std::function<format::Ref(const format::Slot&)>& what) {
    using namespace format;
    Slot slot;
    const uint64_t at = kSlotOffset[CurrentSlot(original)];
    EXPECT_TRUE(DecodeSlot(std::string_view(original).substr(at, kSlotBytes), &slot));
    const Ref live = what(slot);
    return WithFreeList(original, {{live.offset, live.length}});
  };
  const auto group_zero = [&](const format::Slot& slot) {
    using namespace format;
    std::vector<Ref> pages, groups;
    const std::string_view img(original);
    EXPECT_TRUE(DecodeRefs(img.substr(slot.top.offset, slot.top.length), kTagTop, 0, 1, &pages));
    EXPECT_TRUE(
        DecodeRefs(img.substr(pages[0].offset, pages[0].length), kTagDir, 0, kDirFanout, &groups));
    return groups[0];
  };
  const uint64_t padding = original.size();
  const std::string padded = original + std::string(64, '\0');
  const size_t large_at = original.find(records.at("large"));
  ASSERT_NE(large_at, std::string::npos);
  const auto large_record = [&](const format::Slot&) { return format::Ref{large_at, 5000, 0}; };
  struct Case {
    const char* name;
    std::string image;
  };
  const Case kCases[] = {
      {"commit number at its limit",
       EditSlot(original, [](format::Slot* s) { s->seq = UINT64_MAX; })},
      {"load of 2^63", EditSlot(original, [](format::Slot* s) { s->load = uint64_t{1} << 63; })},
      {"load past the data region", EditSlot(original, [](format::Slot* s) { s->load = s->end; })},
      {"more records than the load holds",
       EditSlot(original, [](format::Slot* s) { s->records = s->load; })},
      {"free bytes the list does not hold",
       EditSlot(original, [](format::Slot* s) { s->free_bytes += 1; })},
      {"free list over the directory", free_over([](const format::Slot& s) { return s.top; })},
      {"free list over a group", free_over(group_zero)},
      // A write that loads only other groups would place its new extents in
      // the record's bytes.
      {"free list over a large record", free_over(large_record)},
      {"free list over the last byte of a large record",
       WithFreeList(original, {{large_at + 4999, 1}})},
      // Lists the format forbids though they cover only free bytes (the
      // padding before the list): out of address order, two extents that
      // touch, an empty extent.
      {"free list out of address order", WithFreeList(padded, {{padding + 32, 8}, {padding, 8}})},
      {"free list with adjacent extents",
       WithFreeList(padded, {{padding, 16}, {padding + 16, 16}})},
      {"free list with an empty extent", WithFreeList(padded, {{padding, 0}, {padding + 8, 8}})},
  };
  for (const Case& c : kCases) {
    TempTree t;
    const std::string path = t.Create("F", c.image);
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckFile(path, &problems).IsCorruption()) << c.name;
    {
      std::unique_ptr<Writer> w;
      const Status opened = Writer::Open(path, &w);
      EXPECT_TRUE(opened.IsCorruption()) << c.name << ": " << opened.message();
    }
    // Every small key, each in turn: on this file they lie in other groups
    // than the large record.
    for (const auto& [k, v] : records) {
      if (k == "large") continue;
      trawl::testing::RunOptions options;
      options.input = "new";
      const RunOutput out = RunExecutable("zvx", {"write", path, k}, options);
      EXPECT_FALSE(Crashed(out)) << c.name;
      EXPECT_NE(out.status, 0) << c.name << ": " << k << ": " << out.err;
    }
    // Nothing that was there is lost: every record reads back as written.
    std::unique_ptr<Reader> r;
    ASSERT_TRUE(Reader::Open(path, &r).ok()) << c.name;
    for (const auto& [k, v] : records) {
      DynArray rec;
      const Status got = r->Get(k, &rec);
      ASSERT_TRUE(got.ok()) << c.name << ": " << k << ": " << got.message();
      EXPECT_EQ(rec.view(), v) << c.name << ": " << k;
    }
  }
}

// Each extent that lies inside another is named, also when one that ends
// sooner comes between them.
TEST(HostileShape, TheCheckNamesEveryExtentInsideALargeRecord) {
  TempTree tree;
  const std::string original =
      ReadFile(tree.CreateHashedFile("sound", {{"small", "s"}, {"large", std::string(5000, 'L')}}));
  const size_t large_at = original.find(std::string(5000, 'L'));
  ASSERT_NE(large_at, std::string::npos);
  const std::string path =
      tree.Create("F", WithFreeList(original, {{large_at + 10, 10}, {large_at + 100, 10}}));
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckFile(path, &problems).IsCorruption());
  const auto overlaps = std::count_if(problems.begin(), problems.end(), [](const std::string& p) {
    return p.rfind("free space overlaps record", 0) == 0 && p.find("'large'") != std::string::npos;
  });
  EXPECT_EQ(overlaps, 2) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace zovix::hashed
