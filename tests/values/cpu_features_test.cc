/*
 * Checks that the paths on offer run from the portable one to the best one, and that a forced path
 * is capped and then undone.
 */
#include "values/cpu_features.h"

#include <gtest/gtest.h>

namespace zovix::cpu {
namespace {

TEST(CpuFeaturesTest, PathsFollowWhatTheProcessorOffers) {
  const Features& f = Detected();
  EXPECT_EQ(BestPath() == Path::kAvx2, f.avx2);
  if (f.avx2) {
    EXPECT_TRUE(f.sse2);
  }
  const std::vector<Path> paths = SupportedPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), Path::kPortable);
  EXPECT_EQ(paths.back(), BestPath());
}

TEST(CpuFeaturesTest, ForcingNeverGoesAboveTheBestAndScopesRestore) {
  const Path before = ActivePath();
  for (const Path p : {Path::kPortable, Path::kSse, Path::kAvx2}) {
    const ScopedPath forced(p);
    // A request ranked above the best path is cut down to it. The scope ends with each pass, which
    // restores the earlier path.
    const Path want = static_cast<int>(p) > static_cast<int>(BestPath()) ? BestPath() : p;
    EXPECT_EQ(forced.now(), want) << PathName(p);
    EXPECT_EQ(ActivePath(), want) << PathName(p);
  }
  EXPECT_EQ(ActivePath(), before);
}

}  // namespace
}  // namespace zovix::cpu
