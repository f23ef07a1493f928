// Known answers for the on-disk encodings: a change here would make
// existing files unreadable, so the values are pinned.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/hashed/format.h"

namespace zovix::hashed::format {
namespace {

TEST(HashedFormat, Crc32cKnownAnswers) {
  struct Case {
    std::string_view bytes;
    uint32_t crc;
  };
  const Case kCases[] = {
      {"", 0x00000000u},
      {"123456789", 0xE3069283u},
      {std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32),
       0x8A9136AAu},
  };
  for (const Case& c : kCases) EXPECT_EQ(Crc32c(c.bytes), c.crc) << c.bytes;
  // Chaining gives the checksum of the concatenation.
  EXPECT_EQ(Crc32c("56789", Crc32c("1234")), 0xE3069283u);
}

TEST(HashedFormat, KeyHashIsStable) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(HashKey(kDefaultSeed, "K1")));
  const std::string k1 = text;
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(HashKey(kDefaultSeed, "a key of 17 bytes")));
  const std::string k17 = text;
  EXPECT_EQ(k1, "c8e5bb38c35d9c29");
  EXPECT_EQ(k17, "329f623436df8253");
}

TEST(HashedFormat, GroupsBelowTheSplitPointUseTheDoubledModulo) {
  // modulo 3, level 1: m = 6; with p = 2 groups 0 and 1 have split.
  EXPECT_EQ(GroupOf(13, 3, 1, 2), 1u);  // 13 % 6 = 1 < 2: 13 % 12 = 1
  EXPECT_EQ(GroupOf(18, 3, 1, 2), 6u);  // 18 % 6 = 0 < 2: 18 % 12 = 6
  EXPECT_EQ(GroupOf(17, 3, 1, 2), 5u);  // 17 % 6 = 5: not split yet
  EXPECT_EQ(GroupOf(19, 3, 1, 0), 1u);
}

// The checksum of a run of zeros, as a hole in a sparse file reads, without
// the bytes: the same as the bytes' own from any checksum before them.
TEST(HashedFormat, ChecksumOverZerosMatchesTheBytes) {
  for (const uint64_t n : {0u, 1u, 7u, 8u, 9u, 100u, 4096u, (1u << 20) + 3u}) {
    for (const uint32_t before : {0u, 0x12345678u, Crc32c("abc")}) {
      EXPECT_EQ(Crc32cOverZeros(n, before), Crc32c(std::string(n, '\0'), before))
          << n << " zeros after " << before;
    }
  }
}

}  // namespace
}  // namespace zovix::hashed::format
