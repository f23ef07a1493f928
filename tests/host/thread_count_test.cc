// ZOVIX_THREADS: a positive integer is taken, anything else is flagged and
// gives the processors the process may run on.
#include "host/parallel/thread_count.h"

#include <gtest/gtest.h>

namespace zovix {
namespace {

TEST(ThreadCountTest, SettingsAreTakenOrFlagged) {
  const int cores = AvailableProcessors();
  ASSERT_GE(cores, 1);
  struct Case {
    const char* name;
    const char* setting;  // nullptr: not set
    int threads;
    bool invalid;
  };
  const Case kCases[] = {
      {"unset", nullptr, cores, false},
      {"one", "1", 1, false},
      {"three", "3", 3, false},
      {"above the most", "100000", kMaxThreads, false},
      {"too large to hold", "99999999999999999999999", kMaxThreads, false},
      {"zero", "0", cores, true},
      {"negative", "-2", cores, true},
      {"empty", "", cores, true},
      {"word", "all", cores, true},
      {"trailing text", "4x", cores, true},
      {"leading space", " 4", cores, true},
      {"plus sign", "+4", cores, true},
  };
  for (const Case& c : kCases) {
    std::string value = c.setting != nullptr ? c.setting : "";
    const ThreadCount got = ResolveThreadCount(c.setting != nullptr ? &value : nullptr);
    EXPECT_EQ(got.threads, c.threads) << c.name;
    EXPECT_EQ(got.setting_invalid, c.invalid) << c.name;
  }
}

}  // namespace
}  // namespace zovix
