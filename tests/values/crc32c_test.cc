/*
 * Checks CRC-32C against published answers and against a slow bitwise reference, on each CPU path
 * that ForEachCpuPath selects. The known answers vouch for the reference first; the reference then
 * supplies the expected values for random data, where lengths, offsets, chaining and batches are
 * varied.
 */
#include "values/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/each_cpu_path.h"

namespace {

using trawl::testing::ForEachCpuPath;
using zovix::Crc32c;
using zovix::cpu::Path;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The loop stops at to + step, so the end value is included: 31 down to 0 by -1 stops at -1 after
// 32 bytes. The distance must be a multiple of step, or v steps over the stop value.
std::string ByteRun(int from, int to, int step) {
  std::string out;
  for (int v = from; v != to + step; v += step) out.push_back(static_cast<char>(v));
  return out;
}

// The seed is fixed by the caller, so a failing length or offset fails again on the next run.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// The one-bit-at-a-time definition, independent of every fast path.
uint32_t Reference(std::string_view bytes) {
  // Empty input skips the loop, and the final inversion turns 0xFFFFFFFF into 0, as the empty row
  // expects.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

TEST(Crc32c, KnownAnswersOnEveryPath) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t crc;
  };
  const Case kCases[] = {
      {"empty", "", 0x00000000u},
      {"check string", "123456789", 0xE3069283u},
      {"32 zero bytes", std::string(32, '\0'), 0x8A9136AAu},
      {"32 bytes 0xFF", std::string(32, '\xFF'), 0x62A8AB43u},
      {"32 bytes rising", ByteRun(0, 31, 1), 0x46DD794Eu},
      {"32 bytes falling", ByteRun(31, 0, -1), 0x113FDB5Cu},
      {"one byte", Bytes({0x61}), 0xC1D04330u},
  };
  ForEachCpuPath([&](Path) {
    for (const Case& c : kCases) {
      EXPECT_EQ(Crc32c(c.bytes), c.crc) << c.name;
      EXPECT_EQ(Reference(c.bytes), c.crc) << c.name << " (reference)";
    }
  });
}

// Lengths around every lane and round boundary of the folded path, at
// every alignment, chained at odd split points: all paths agree with the
// bit-at-a-time definition.
TEST(Crc32c, PathsAgreeOnLengthsAlignmentsAndChaining) {
  const std::string data = RandomBytes(40'000, 7);
  const size_t kLengths[] = {0,   1,   7,    8,    9,    63,   64,   127,  383,    384,
                             385, 511, 1000, 3071, 6143, 6144, 6145, 6527, 12'289, 39'990};
  ForEachCpuPath([&](Path) {
    for (const size_t length : kLengths) {
      // The longest span, 39'990 bytes at offset 6, ends inside the 40'000 bytes, so substr never
      // shortens a span.
      for (size_t offset = 0; offset < 8; offset += 3) {
        const std::string_view span = std::string_view(data).substr(offset, length);
        const uint32_t want = Reference(span);
        EXPECT_EQ(Crc32c(span), want) << "length " << length << " offset " << offset;
        // Passing the first part's CRC as the second argument must continue the sum. Length 1000
        // splits at 334; length 1 leaves an empty second part; length 0 would split at 1 and is
        // skipped.
        const size_t split = length / 3 + 1;
        if (split <= length) {
          EXPECT_EQ(Crc32c(span.substr(split), Crc32c(span.substr(0, split))), want)
              << "chained, length " << length;
        }
      }
    }
  });
}

TEST(Crc32c, BatchMatchesOneAtATime) {
  const std::string data = RandomBytes(20'000, 11);
  std::vector<std::string_view> spans;
  size_t at = 0;
  for (size_t length : {0, 5, 600, 13, 2100, 8, 511, 9000, 1, 64}) {
    spans.push_back(std::string_view(data).substr(at, length));
    at += length;
  }
  ForEachCpuPath([&](Path) {
    for (size_t n = 0; n <= spans.size(); ++n) {
      // The filler makes a slot that the batch leaves unwritten show up as a mismatch. Each count
      // from 0 to 10 spans is tried.
      std::vector<uint32_t> crcs(n, 0xDEADBEEFu);
      zovix::Crc32cBatch(spans.data(), crcs.data(), n);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(crcs[i], Reference(spans[i])) << n << " spans, span " << i;
      }
    }
  });
}

}  // namespace
