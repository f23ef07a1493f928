// Large records that claim more than the file holds: 200 entries, each a
// record of 2 GiB - 1 bytes over one sparse range of a 20 KB file, every
// structure's checksum valid. Each record costs one error line, never the
// memory it claims, and the search goes on to the next file; the check and
// the export get through it too, all under a 1 GiB address-space limit.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/hashed/format.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

using namespace zovix::hashed::format;

constexpr int kRecords = 200;
constexpr uint32_t kClaim = (uint32_t{1} << 31) - 1;

// One group of kRecords entries whose large records all lie over the
// same hole; their checksum is the zeros' own when `sound`, else wrong.
void WriteClaims(TempTree& tree, bool sound) {
  // (2^31 - 1 zeros happen to have the empty checksum, 0.)
  const uint32_t crc = sound ? Crc32cOverZeros(kClaim, 0) : 1;
  GroupEncoder group(0, kRecords);
  uint64_t load = 0;
  const uint64_t range = kDataStart + (uint64_t{1} << 20);
  for (int i = 0; i < kRecords; ++i) {
    const std::string key = "R" + std::to_string(1000 + i);
    const Ref record{range, kClaim, crc};
    group.Add(key, &record, "");
    load += EntryBytes(key.size(), true, kClaim);
  }
  std::vector<Ref> groups(kDirFanout);
  groups[0] = {kDataStart, static_cast<uint32_t>(group.bytes().size()), group.crc()};
  const std::string page = EncodeRefs(kTagDir, 0, groups);
  const uint64_t page_at = kDataStart + group.bytes().size();
  const std::string top =
      EncodeRefs(kTagTop, 0, {Ref{page_at, static_cast<uint32_t>(page.size()), Crc32c(page)}});
  Preamble pre;
  pre.modulo = 1;
  Slot slot;
  slot.seq = 1;
  slot.groups = 1;
  slot.records = kRecords;
  slot.load = load;
  slot.top = {page_at + page.size(), static_cast<uint32_t>(top.size()), Crc32c(top)};
  slot.end = range + kClaim;
  std::string image(kDataStart, '\0');
  image.replace(0, kPreambleBytes, EncodePreamble(pre));
  image.replace(kSlotOffset[0], kSlotBytes, EncodeSlot(slot));
  image += group.bytes() + page + top;
  const std::string path = tree.Create("d/F", image);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(slot.end)), 0);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LargeRecords, ClaimsOverASparseRangeCostOneLineEach) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit allows";
#endif
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "checksums of the zeros" : "wrong checksums");
    TempTree tree;
    WriteClaims(tree, sound);
    tree.CreateHashedFile("d/G", {{"k", "a needle"}});
    RunOptions o;
    o.working_directory = tree.root();
    o.environment["PATH"] = BuildProgram("") + ":/usr/bin:/bin";
    const auto limited = [&](const std::string& line) {
      return RunExecutable("/bin/bash", {"-c", "ulimit -v 1048576; " + line}, o);
    };
    // Each record is one line, as damaged or as too large to hold; the walk
    // goes on to G after F on every thread count.
    for (const char* threads : {"1", "4"}) {
      const RunOutput r =
          limited(std::string("ZOVIX_THREADS=") + threads + " trawl -l -s needle d");
      EXPECT_EQ(r.out, "d/G/k\n") << r.err;
      const std::string per_record = sound ? "not enough memory" : "checksum mismatch";
      EXPECT_EQ(Count(r.err, per_record), static_cast<size_t>(kRecords)) << r.err.substr(0, 400);
      EXPECT_EQ(Count(r.err, "\n"), static_cast<size_t>(kRecords)) << r.err.substr(0, 400);
    }
    // The check reads each claim a piece at a time: the records overlap.
    RunOutput r = limited("zvx check d/F");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
    // The export writes what it can and names each record it cannot.
    r = limited("zvx export d/F out");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err.substr(0, 400);
    EXPECT_GE(Count(r.err, "R1"), static_cast<size_t>(kRecords)) << r.err.substr(0, 400);
  }
}

}  // namespace
}  // namespace trawl::testing
