// The host's settings as ResolveConfig reads them: the search size limit.
#include "host/core/host_config.h"

#include <gtest/gtest.h>

#include <string>

namespace zovix {
namespace {

// Covers how size text becomes a byte limit: ParseSize accepts digits with at most one K, M or G
// in either case, and ResolveConfig takes the limit from ZOVIX_SIZE_LIMIT or falls back to the
// default.
TEST(ParseSize, NumbersWithAUnitLetter) {
  struct Case {
    const char* text;
    int64_t bytes;
  };
  // The last row is the largest whole G count that fits: 8589934591 is 2^33 - 1, and shifted by 30
  // it gives 2^63 - 2^30. One more would be 2^63, too big for int64_t, so it is among the refused
  // texts.
  const Case kCases[] = {
      {"0", 0},
      {"1", 1},
      {"2097152", 2'097'152},
      {"10K", 10'240},
      {"10k", 10'240},
      {"2M", 2'097'152},
      {"3m", 3 * 1'048'576},
      {"1G", 1'073'741'824},
      {"8589934591G", int64_t{8'589'934'591} << 30},
  };
  for (const Case& c : kCases) {
    int64_t bytes = -1;
    EXPECT_TRUE(ParseSize(c.text, bytes)) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  const char* const kRefused[] = {"",     "K",    "-1",          "+1",
                                  " 1",   "1 ",   "1KB",         "1T",
                                  "1.5M", "0x10", "8589934592G", "99999999999999999999"};
  for (const char* text : kRefused) {
    int64_t bytes = -1;
    EXPECT_FALSE(ParseSize(text, bytes)) << text;
  }
}

TEST(ResolveConfig, SizeLimitSetting) {
  struct Case {
    const char* name;
    const char* value;  // nullptr: unset
    int64_t limit;
    bool warned;
  };
  // Empty text counts as unset and stays silent, "0" means no limit, and unusable text keeps the
  // default with one warning.
  const Case kCases[] = {
      {"unset", nullptr, kDefaultSizeLimit, false},    {"empty", "", kDefaultSizeLimit, false},
      {"no limit", "0", kNoSizeLimit, false},          {"in KiB", "64K", 64 * 1024, false},
      {"not a size", "lots", kDefaultSizeLimit, true}, {"negative", "-5", kDefaultSizeLimit, true},
  };
  for (const Case& c : kCases) {
    HostSettings settings;
    if (c.value != nullptr) settings.environment["ZOVIX_SIZE_LIMIT"] = c.value;
    const HostConfig config = ResolveConfig(settings, false, {}, 0);
    EXPECT_EQ(config.size_limit, c.limit) << c.name;
    EXPECT_EQ(config.warnings.size(), c.warned ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace zovix
