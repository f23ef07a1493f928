// The path walk over real trees. Every name in these trees carries "@" and
// the search string is "@", so every candidate the walk hands to the match
// finder prints one list line, location "/" key, in the order searched.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/trawl/targets_fixture.h"

namespace trawl::testing {
namespace {

using Strings = std::vector<std::string>;

std::string Show(const Strings& lines) {
  std::string all;
  for (const auto& line : lines) all += "  " + line + "\n";
  return all;
}

// Walk order and what each kind of entry is searched as.
TEST(PathWalkTest, OrderAndCandidates) {
  InTree in;
  in.tree.Create("a@/x@/y@", "y\n");
  in.tree.Create("a@/z@", "z\n");
  in.tree.Create("b@", "b\n");
  in.tree.Create("src@/m@", "m\n");
  in.tree.Mkdir("src@/d@");
  in.tree.Mkdir("e@");
  in.tree.Create("w@/f@", "f\n");
  in.tree.LinkDir("l@", "w@");

  struct Case {
    const char* name;
    Strings words;
    const char* flags;
    Strings lines;
    Strings classified;
  };
  const Case kCases[] = {
      {"depth first, directory before its contents",
       {"a@", "b@"},
       "S",
       {"a@", "a@/x@", "a@/x@/y@", "a@/z@", "./b@"},
       {"a@", "a@/x@", "a@/x@/y@", "a@/z@", "b@"}},
      {"without S a directory is its path alone", {"a@", "b@"}, "", {"a@", "./b@"}, {"a@", "b@"}},
      {"a word ending in / gives // below it",
       {"src@/"},
       "S",
       {"src@/", "src@//d@", "src@//m@"},
       {"src@/", "src@//d@", "src@//m@"}},
      {"a path with / splits into location and key",
       {"a@/x@/y@", "a@/z@"},
       "",
       {"a@/x@/y@", "a@/z@"},
       {"a@/x@/y@", "a@/z@"}},
      {"an empty directory, then the next word", {"e@", "b@"}, "S", {"e@", "./b@"}, {"e@", "b@"}},
      {"a linked directory is never descended",
       {"l@", "w@"},
       "S",
       {"l@", "w@", "w@/f@"},
       {"l@", "w@", "w@/f@"}},
  };
  for (const Case& c : kCases) {
    TargetsRun run(c.words, c.flags, {"@"});
    const Strings lines = run.Run(&Command::WalkPaths);
    EXPECT_EQ(lines, c.lines) << c.name << "\n" << Show(lines);
    EXPECT_EQ(run.host.classified, c.classified) << c.name << "\n" << Show(run.host.classified);
    ASSERT_TRUE(run.end.has_value()) << c.name;
    EXPECT_EQ(run.end->kind, FakeEnd::Kind::kStopRun) << c.name;
    EXPECT_EQ(run.host.err(), "") << c.name;
    EXPECT_EQ(run.command.state().depth(), 0) << c.name;
  }
}

// What the walk loads: the file's lines, or nothing under flag K.
TEST(PathWalkTest, ContentIsSearchedUnlessKeysOnly) {
  InTree in;
  in.tree.Create("notes", "first\nsecond hello\n");
  in.tree.Create("dir/hello", "nothing\n");
  struct Case {
    const char* name;
    Strings words;
    const char* flags;
    Strings lines;
  };
  const Case kCases[] = {
      {"content hits", {"notes"}, "", {"./notes"}},
      {"content not loaded under K", {"notes"}, "K", {}},
      {"name hits under K", {"dir/hello"}, "K", {"dir/hello"}},
      {"a directory's path hits", {"dir"}, "S", {"dir/hello"}},
  };
  for (const Case& c : kCases) {
    TargetsRun run(c.words, c.flags, {"hello"});
    EXPECT_EQ(run.Run(&Command::WalkPaths), c.lines) << c.name;
  }
}

// A directory that cannot be opened for descent (the host's open fails)
// ends only its own level: the walk goes on with the next entry of its
// level, and every level it entered is left again. The lines a user then
// sees are the executable's test (tests/e2e/targets_e2e_test.cc).
TEST(PathWalkTest, FailedDescentGoesOnWithTheNextEntry) {
  InTree in;
  in.tree.Create("a@/p@", "p\n");
  in.tree.Create("a@/q@/inside@", "i\n");
  in.tree.Create("a@/r@", "r\n");
  in.tree.Create("b@", "b\n");
  struct Case {
    const char* name;
    Strings words;
    const char* fails;
    Strings lines;
  };
  const Case kCases[] = {
      {"second level", {"a@", "b@"}, "a@/q@", {"a@", "a@/p@", "a@/q@", "a@/r@", "./b@"}},
      {"command-line level", {"a@", "b@"}, "a@", {"a@", "./b@"}},
  };
  for (const Case& c : kCases) {
    TargetsRun run(c.words, "S", {"@"});
    run.host.open_fails.insert(c.fails);
    const Strings lines = run.Run(&Command::WalkPaths);
    EXPECT_EQ(lines, c.lines) << c.name << "\n" << Show(lines);
    EXPECT_NE(run.host.err(), "") << c.name;
    ASSERT_TRUE(run.end.has_value()) << c.name;
    EXPECT_EQ(run.end->kind, FakeEnd::Kind::kStopRun) << c.name;
    EXPECT_EQ(run.command.state().depth(), 0) << c.name;
  }
}

// A level resumes at the right entry after each sub-level, also when its
// entry numbers gain a digit (9 to 10, 99 to 100).
TEST(PathWalkTest, LevelsResumeAcrossEntryCounts) {
  for (int count : {1, 9, 10, 99, 100}) {
    InTree in;
    Strings expected = {"top@"};
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "d%03d@", i);
      in.tree.Create(std::string("top@/") + name + "/f@", "x\n");
      in.tree.Create(std::string("top@/") + name + "/g@/h@", "x\n");
      expected.push_back(std::string("top@/") + name);
      expected.push_back(std::string("top@/") + name + "/f@");
      expected.push_back(std::string("top@/") + name + "/g@");
      expected.push_back(std::string("top@/") + name + "/g@/h@");
    }
    in.tree.Create("top@/zz@", "x\n");
    expected.push_back("top@/zz@");
    expected.push_back("./after@");
    in.tree.Create("after@", "x\n");

    TargetsRun run({"top@", "after@"}, "S", {"@"});
    EXPECT_EQ(run.Run(&Command::WalkPaths), expected) << count << " sub-directories";
    EXPECT_EQ(run.host.err(), "") << count;
  }
}

// A hashed file met in the walk is searched in full under its path, and the
// words after it are walked as paths.
TEST(PathWalkTest, HashedFileInTheWalk) {
  InTree in;
  in.tree.CreateHashedFile("db@/orders@", {{"K1@", "one"}, {"K2@", "two"}, {"K3@", "three"}});
  in.tree.Create("after@", "x\n");
  struct Case {
    const char* name;
    Strings words;
    const char* flags;
    Strings missing;
    Strings lines;
    std::string err;
  };
  const Case kCases[] = {
      {"as a later word",
       {"after@", "db@/orders@", "after@"},
       "",
       {},
       {"./after@", "db@/orders@/K1@", "db@/orders@/K2@", "db@/orders@/K3@", "./after@"},
       ""},
      {"inside a walked directory",
       {"db@"},
       "S",
       {},
       {"db@", "db@/orders@/K1@", "db@/orders@/K2@", "db@/orders@/K3@"},
       ""},
      {"a missing record",
       {"db@/orders@", "after@"},
       "",
       {"K2@"},
       {"db@/orders@/K1@", "db@/orders@/K3@", "./after@"},
       "Error: Unable to read in record 'K2@'\n"},
      {"no record read under K",
       {"db@/orders@"},
       "K",
       {"K2@"},
       {"db@/orders@/K1@", "db@/orders@/K2@", "db@/orders@/K3@"},
       ""},
  };
  for (const Case& c : kCases) {
    TargetsRun run(c.words, c.flags, {"@"});
    // The fake host serves the records from memory under the file's path.
    run.host.files["db@/orders@"] = {{"K1@", "one"}, {"K2@", "two"}, {"K3@", "three"}};
    for (const auto& key : c.missing) run.host.missing_records.insert(key);
    const Strings lines = run.Run(&Command::WalkPaths);
    EXPECT_EQ(lines, c.lines) << c.name << "\n" << Show(lines);
    EXPECT_EQ(run.host.err(), c.err) << c.name;
  }
}

// The host's third outcome for a hashed file's open (neither opened nor
// failed) passes the file over without a line. A hashed file that fails to
// open is the executable's test, where a damaged one makes the open fail.
TEST(PathWalkTest, HashedFileOfTheThirdOutcomeIsPassedOver) {
  InTree in;
  in.tree.CreateHashedFile("h@", {{"K@", "r"}});
  in.tree.Create("after@", "x\n");
  TargetsRun run({"h@", "after@"}, "", {"@"});
  EXPECT_EQ(run.Run(&Command::WalkPaths), Strings{"./after@"});
  EXPECT_EQ(run.host.err(), "");
}

// The walk leaves words as it found them.
TEST(PathWalkTest, WordsAreNotChanged) {
  InTree in;
  in.tree.Create("a@/b@", "x\n");
  TargetsRun run({"a@", "missing@", "a@/b@"}, "S", {"@"});
  const std::string before = run.command.words().str();
  run.Run(&Command::WalkPaths);
  EXPECT_EQ(run.command.words().str(), before);
}

// A command word holding value or sub-value mark bytes (a Latin-1 "ü" is
// the sub-value mark) is walked as the one path it names.
TEST(PathWalkTest, WordWithMarkBytesIsOnePath) {
  InTree in;
  const std::string name = "M\xFCller\xFD@";
  in.tree.Create(name + "/f@", "x\n");
  TargetsRun run({name, "after@"}, "S", {"@"});
  in.tree.Create("after@", "x\n");
  const Strings expected = {name, name + "/f@", "./after@"};
  EXPECT_EQ(run.Run(&Command::WalkPaths), expected);
  EXPECT_EQ(run.host.err(), "");
}

}  // namespace
}  // namespace trawl::testing
