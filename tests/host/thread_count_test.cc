// ZOVIX_THREADS: a positive integer is taken, anything else is flagged and
// gives the processors the process may run on; the tasks running on the
// machine are read from /proc/loadavg's text.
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
    bool from_setting;
  };
  const Case kCases[] = {
      {"unset", nullptr, cores, false, false},
      {"one", "1", 1, false, true},
      {"three", "3", 3, false, true},
      {"above the most", "100000", kMaxThreads, false, true},
      {"too large to hold", "99999999999999999999999", kMaxThreads, false, true},
      {"zero", "0", cores, true, false},
      {"negative", "-2", cores, true, false},
      {"empty", "", cores, true, false},
      {"word", "all", cores, true, false},
      {"trailing text", "4x", cores, true, false},
      {"leading space", " 4", cores, true, false},
      {"plus sign", "+4", cores, true, false},
  };
  for (const Case& c : kCases) {
    std::string value = c.setting != nullptr ? c.setting : "";
    const ThreadCount got = ResolveThreadCount(c.setting != nullptr ? &value : nullptr);
    EXPECT_EQ(got.threads, c.threads) << c.name;
    EXPECT_EQ(got.setting_invalid, c.invalid) << c.name;
    EXPECT_EQ(got.from_setting, c.from_setting) << c.name;
  }
}

TEST(ThreadCountTest, RunnableTasksAreTheFourthFieldOfTheLoadAverage) {
  struct Case {
    const char* text;
    int running;  // -1: not there
  };
  const Case kCases[] = {
      {"0.50 0.40 0.30 3/456 12345\n", 3},
      {"38.53 32.53 27.35 47/459 99", 47},
      {"0.00 0.00 0.00 1/80 7", 1},
      {"0.50 0.40 0.30 0/456 1", -1},  // never fewer than the reader itself
      {"0.50 0.40 0.30 3", -1},
      {"0.50 0.40 3/456", -1},
      {"0.50 0.40 0.30 x/456 1", -1},
      {"", -1},
  };
  for (const Case& c : kCases) EXPECT_EQ(RunnableTasks(c.text), c.running) << c.text;
}

}  // namespace
}  // namespace zovix
