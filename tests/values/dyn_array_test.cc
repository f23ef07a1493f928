#include "values/dyn_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zovix {
namespace {

// Growing for an overwrite keeps the bytes before the old size, and the
// fills that follow on the same thread write their bytes again: the skip
// lasts only for the one call.
TEST(DynArrayTest, ResizeForOverwriteKeepsThePrefixAndLeavesLaterFillsAlone) {
  DynArray x("head");
  x.ResizeForOverwrite(64 * 1024);
  ASSERT_EQ(x.size(), 64u * 1024);
  EXPECT_EQ(x.view().substr(0, 4), "head");
  std::memset(x.data() + 4, 'x', x.size() - 4);
  x.ResizeForOverwrite(10);
  EXPECT_EQ(x.view(), "headxxxxxx");

  x.clear();
  x.resize(8);
  EXPECT_EQ(x.view(), std::string(8, '\0'));
  DynArray spaces;
  spaces.bytes().assign(3, ' ');
  EXPECT_EQ(spaces.view(), "   ");
}

}  // namespace
}  // namespace zovix
