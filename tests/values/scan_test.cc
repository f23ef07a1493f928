// Counting a byte and finding its n-th occurrence, on every code path, at
// every offset and length around the 16-, 32- and 64-byte blocks.
#include "values/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/support/each_cpu_path.h"
#include "values/dyn_array.h"

namespace zovix {
namespace {

TEST(ScanTest, CountAndFindNthMatchByteCounts) {
  std::mt19937 rng(7);
  std::string text(1400, ' ');
  const char kAlphabet[] = {'a', 'b', AM, AM, '\x01', VM};
  for (char& c : text) c = kAlphabet[rng() % sizeof kAlphabet];
  trawl::testing::ForEachCpuPath([&](cpu::Path) {
    for (size_t from = 0; from < 40; ++from) {
      for (size_t to = from; to <= text.size(); to += 13) {
        const std::string_view span(text.data() + from, to - from);
        const auto expected = static_cast<size_t>(std::count(span.begin(), span.end(), AM));
        ASSERT_EQ(scan::Count(span, AM), expected) << from << ".." << to;
        size_t want = 0;
        for (size_t n = 1; n <= expected + 1; ++n) {
          const size_t mark = span.find(AM, n == 1 ? 0 : want + 1);
          want = mark == std::string_view::npos ? scan::kNotFound : mark;
          ASSERT_EQ(scan::FindNth(span, AM, n), want) << from << ".." << to << " n " << n;
          if (want == scan::kNotFound) break;
        }
      }
    }
    // Long runs: the lane counters must not wrap.
    const std::string all_marks(70'000, AM);
    EXPECT_EQ(scan::Count(all_marks, AM), all_marks.size());
    EXPECT_EQ(scan::FindNth(all_marks, AM, 65'537), size_t{65'536});
  });
}

}  // namespace
}  // namespace zovix
