// Damaged and hostile files: every byte flipped in turn, every truncation,
// and structures whose checksums have been fixed up to match bad contents.
// The reader must never crash or hand out damaged bytes as a record, and
// the checker must find every harmful change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"
#include "tests/support/temp_tree.h"

namespace zovix::hashed {
namespace {

using trawl::testing::ReadFile;
using trawl::testing::TempTree;

const std::map<std::string, std::string>& Records() {
  static const auto* records = new std::map<std::string, std::string>{
      {"alpha", "one\xFEtwo\xFDthree"},
      {"beta", std::string(300, 'b')},
      {"gamma", ""},
      {"delta", std::string(3000, 'd')},  // stored apart from its group
      {"k\xFE" "e\xFCy", "marks"},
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

}  // namespace
}  // namespace zovix::hashed
