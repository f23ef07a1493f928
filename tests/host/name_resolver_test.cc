// The one name resolver: ZOVIX_FILEPATH folders, "DICT NAME", and where a
// new file goes (real files in a temporary folder).
#include "host/files/name_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/os_calls.h"
#include "tests/support/temp_tree.h"

namespace zovix {
namespace {

using trawl::testing::TempTree;

// A value with n colons gives n + 1 folders, in their order and with repeats kept, so ":" gives
// the current folder twice. A slash at the end, as in "b/", is left as it is.
TEST(NameResolver, SplitFilePathTakesEveryEmptyEntryAsTheCurrentFolder) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> folders;
  };
  const Case kCases[] = {
      {"empty value", "", {"."}},
      {"one folder", "/a", {"/a"}},
      {"two folders", "/a:b/", {"/a", "b/"}},
      {"leading empty entry", ":/a", {".", "/a"}},
      {"trailing empty entry", "/a:", {"/a", "."}},
      {"empty entry between", "/a::/b", {"/a", ".", "/b"}},
      {"only a colon", ":", {".", "."}},
  };
  for (const Case& c : kCases) EXPECT_EQ(SplitFilePath(c.text), c.folders) << c.name;
}

TEST(NameResolver, ParseDatabaseName) {
  struct Case {
    const char* name;
    const char* dict;
    const char* given;
    const char* file;
    bool dictionary;
  };
  // The prefix is looked for only when the dict argument is empty; with "DICT" there, the given
  // name is kept whole. The prefix is the four capitals and one blank, so a second blank stays in
  // the name: "DICT  ORDERS" gives " ORDERS".
  const Case kCases[] = {
      {"plain name", "", "ORDERS", "ORDERS", false},
      {"dict argument", "DICT", "ORDERS", "ORDERS", true},
      {"DICT prefix", "", "DICT ORDERS", "ORDERS", true},
      {"one blank only", "", "DICT  ORDERS", " ORDERS", true},
      {"lower case is a name", "", "dict ORDERS", "dict ORDERS", false},
      {"dict argument keeps the prefix", "DICT", "DICT ORDERS", "DICT ORDERS", true},
      {"marker alone is a name", "", "DICT", "DICT", false},
  };
  for (const Case& c : kCases) {
    const DatabaseName parsed = ParseDatabaseName(c.dict, c.given);
    EXPECT_EQ(parsed.file, c.file) << c.name;
    EXPECT_EQ(parsed.dictionary, c.dictionary) << c.name;
  }
}

TEST(NameResolver, ANewFileGoesIntoTheFirstSearchFolder) {
  TempTree tree;
  // The folder is named but never created, so the expected places do not depend on its being
  // there.
  const std::string lib = tree.Path("lib");
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    const char* given;
    std::string place;
  };
  // In the second case ":" + lib splits into "." and lib. The first one wins, and the result is
  // plain "NEW", not "./NEW".
  const Case kCases[] = {
      {"first folder", {lib, "."}, "NEW", lib + "/NEW"},
      {"empty first entry is the current folder", SplitFilePath(":" + lib), "NEW", "NEW"},
      {"a path is taken as it is", {lib}, "sub/NEW", "sub/NEW"},
      {"no doubled slash", {lib + "/"}, "NEW", lib + "/NEW"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PlaceForNewName(c.given, c.folders, RealOsCalls::Instance()), c.place) << c.name;
  }
}

TEST(NameResolver, ResolveSearchesOnlyNamesWithoutSlash) {
  TempTree tree;
  tree.Create("lib/only_lib", "");
  tree.Create("lib/sub/deep", "");
  // Three folders: "missing", the current one and the tree's lib. "only_lib" lies in the last, so
  // the search must pass over a folder that does not exist.
  const std::vector<std::string> folders = SplitFilePath("missing::" + tree.Path("lib"));
  struct Case {
    const char* name;
    std::string given;
    bool found;
    std::string path;
  };
  // "sub/deep" does exist under lib, but its slash makes it a path from the current folder, where
  // it is not found. The NUL case gives its length, 10, to keep the bytes after "only_lib"; a name
  // cut at the NUL would be found, so the whole name has to be looked at.
  const Case kCases[] = {
      {"found in a search folder", "only_lib", true, tree.Path("lib/only_lib")},
      {"a path", tree.Path("lib/only_lib"), true, tree.Path("lib/only_lib")},
      {"a path is never searched for", "sub/deep", false, ""},
      {"found nowhere", "nowhere", false, ""},
      {"empty", "", false, ""},
      {"holds NUL", std::string("only_lib\0x", 10), false, ""},
  };
  for (const Case& c : kCases) {
    std::string path;
    struct stat st {};
    EXPECT_EQ(ResolveName(c.given, folders, RealOsCalls::Instance(), path, st), c.found) << c.name;
    // The path is compared only after a success; the test asks nothing of its content when the
    // name was not found.
    if (c.found) {
      EXPECT_EQ(path, c.path) << c.name;
    }
  }
}

}  // namespace
}  // namespace zovix
