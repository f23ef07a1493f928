// The run sequence: the empty check, the dictionary probe and the choice of
// database-file mode, seen from the host's side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/trawl/control_fixture.h"

namespace trawl::testing {
namespace {

using Words = std::vector<std::string>;

// Runs the test inside a fresh folder, so relative names mean only what the
// test put there.
class InTempFolder {
 public:
  InTempFolder() {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) throw std::runtime_error("getcwd");
    saved_ = buf;
    if (chdir(tree.root().c_str()) != 0) throw std::runtime_error("chdir");
  }
  ~InTempFolder() {
    if (chdir(saved_.c_str()) != 0) std::abort();
  }
  TempTree tree;

 private:
  std::string saved_;
};

std::optional<FakeEnd> RunWhole(ControlRun& run) {
  try {
    run.command.RunCommand(nullptr);
  } catch (const FakeEnd& end) {
    return end;
  }
  return std::nullopt;
}

// Nothing named and standard input a terminal (as the fake host's is):
// one line says so, and nothing is opened or printed.
TEST(RunSequence, NoFileSpecificationIsSaidInOneLine) {
  for (const Words& line : {Words{"hello"}, Words{"-c", "hello", "(k)"}, Words{"hello", ""}}) {
    InTempFolder folder;
    ControlRun run(line);
    const auto end = RunWhole(run);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, FakeEnd::Kind::kExitRun);
    EXPECT_EQ(end->status, 2);
    EXPECT_EQ(run.host.err(),
              "Error: Nothing to search: name a file, a folder or a hashed file after the search "
              "string (-s searches the current folder)\n");
    EXPECT_EQ(run.host.out() + run.host.printer() + run.host.terminal(), "");
    EXPECT_TRUE(run.host.opened.empty());
    EXPECT_TRUE(run.host.headings().empty());
  }
}

struct ProbeCase {
  const char* name;
  Words line;
  std::string probe;   // the dictionary tried first; "" for none at all
  bool database_mode;  // path_type HashedFile
};

const ProbeCase kProbeCases[] = {
    {"dictionary that opens", {"hello", "DICT", "ORDERS", "K1"}, "DICT ORDERS", true},
    {"dictionary that does not open, DICT no file", {"hello", "DICT", "NOPE"}, "DICT NOPE", false},
    {"DICT alone", {"hello", "DICT"}, "", false},
    {"DICT then an empty word", {"hello", "DICT", "", "ORDERS"}, "", false},
    {"lower-case dict", {"hello", "dict", "ORDERS"}, "", false},
    {"DICT is the search string", {"DICT", "ORDERS"}, "", false},
};

TEST(RunSequence, DictionaryProbe) {
  for (const ProbeCase& c : kProbeCases) {
    InTempFolder folder;
    ControlRun run(c.line);
    run.host.files["DICT ORDERS"]["K1"] = "hello";
    const auto end = RunWhole(run);
    ASSERT_TRUE(end) << c.name;
    if (c.probe.empty()) {
      for (const std::string& name : run.host.opened) {
        EXPECT_NE(name.substr(0, 5), "DICT ") << c.name;
      }
    } else {
      ASSERT_FALSE(run.host.opened.empty()) << c.name;
      EXPECT_EQ(run.host.opened.front(), c.probe) << c.name;
    }
    EXPECT_EQ(run.command.state().path_type == PathType::kHashedFile, c.database_mode) << c.name;
  }
}

// After a failed probe "DICT" is an operating-system path like any other:
// a hashed file of that name is searched in database-file mode.
TEST(RunSequence, FailedProbeClassifiesDictAsAPath) {
  InTempFolder folder;
  folder.tree.CreateHashedFile("DICT", {{"NOPE", "hello"}});
  ControlRun run({"hello", "DICT", "NOPE"});
  ASSERT_TRUE(RunWhole(run));
  ASSERT_FALSE(run.host.opened.empty());
  EXPECT_EQ(run.host.opened.front(), "DICT NOPE");
  EXPECT_EQ(run.command.state().path_type, PathType::kHashedFile);
}

TEST(RunSequence, HashedFileSelectsDatabaseModeAndAnythingElsePathMode) {
  InTempFolder folder;
  folder.tree.CreateHashedFile("orders", {{"K1", "hello"}});
  folder.tree.Create("notes.txt", "hello\n");
  folder.tree.Mkdir("src");
  struct {
    const char* word;
    bool database_mode;
  } const cases[] = {{"orders", true}, {"notes.txt", false}, {"src", false}, {"missing", false}};
  for (const auto& c : cases) {
    ControlRun run({"hello", c.word});
    ASSERT_TRUE(RunWhole(run)) << c.word;
    EXPECT_EQ(run.command.state().path_type == PathType::kHashedFile, c.database_mode) << c.word;
  }
}

}  // namespace
}  // namespace trawl::testing
