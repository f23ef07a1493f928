// Database-file mode over files the fake host serves from memory: where the
// keys come from, what is read, and how the search ends. The search string
// "K" is in every key, so every key that is searched prints one list line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/trawl/targets_fixture.h"

namespace trawl::testing {
namespace {

using Strings = std::vector<std::string>;

TEST(DatabaseSearchTest, KeySources) {
  struct Case {
    const char* name;
    Strings words;  // the file name, then the keys
    const char* flags;
    bool select_active;
    Strings lines;
    std::string err;
  };
  const Case kCases[] = {
      {"all keys", {"ORDERS"}, "", false, {"ORDERS/K1", "ORDERS/K2", "ORDERS/K3"}, ""},
      {"the active select list", {"ORDERS"}, "", true, {"ORDERS/K3", "ORDERS/K1"}, ""},
      {"a star wins over the select list",
       {"ORDERS", "*"},
       "",
       true,
       {"ORDERS/K1", "ORDERS/K2", "ORDERS/K3"},
       ""},
      {"named keys win over the select list, in their order",
       {"ORDERS", "K2", "K1"},
       "",
       true,
       {"ORDERS/K2", "ORDERS/K1"},
       ""},
      {"a star and a second key are two keys",
       {"ORDERS", "*", "K1"},
       "",
       false,
       {"ORDERS/K1"},
       "Error: Unable to read in record '*'\n"},
      {"a missing record, then the next key",
       {"ORDERS", "KX", "K3"},
       "",
       false,
       {"ORDERS/K3"},
       "Error: Unable to read in record 'KX'\n"},
      {"no record read under K",
       {"ORDERS", "KX", "K3"},
       "K",
       false,
       {"ORDERS/KX", "ORDERS/K3"},
       ""},
      {"the select list under K", {"ORDERS"}, "K", true, {"ORDERS/K3", "ORDERS/K1"}, ""},
      {"a damaged record is passed over",
       {"MIXED"},
       "",
       false,
       {"MIXED/K1", "MIXED/K3"},
       "damaged record K2\n"},
      {"the dictionary", {"DICT ORDERS"}, "", false, {"DICT ORDERS/KD1", "DICT ORDERS/KD2"}, ""},
      {"a file without records", {"EMPTY"}, "", false, {}, ""},
      {"an empty key word after the name",
       {"ORDERS", ""},
       "",
       false,
       {"ORDERS/K1", "ORDERS/K2", "ORDERS/K3"},
       ""},
  };
  for (const Case& c : kCases) {
    TargetsRun run(c.words, c.flags, {"K"});
    run.host.files["ORDERS"] = {{"K1", "one"}, {"K2", "two"}, {"K3", "three"}};
    run.host.files["MIXED"] = {{"K1", "one"}, {"K2", run.host.damaged_record}, {"K3", "three"}};
    run.host.files["DICT ORDERS"] = {{"KD1", "d1"}, {"KD2", "d2"}};
    run.host.files["EMPTY"] = {};
    run.host.select_list_active = c.select_active;
    run.host.select_list = {"K3", "K1"};
    EXPECT_EQ(run.Run(&Command::SearchDatabaseFile), c.lines) << c.name;
    EXPECT_EQ(run.host.err(), c.err) << c.name;
    ASSERT_TRUE(run.end.has_value()) << c.name;
    EXPECT_EQ(run.end->kind, FakeEnd::Kind::kStopRun) << c.name;
    EXPECT_EQ(run.host.opened, Strings{c.words[0]}) << c.name;
  }
}

// The file name is taken out of words, and the key words are left.
TEST(DatabaseSearchTest, WordsKeepTheKeys) {
  TargetsRun run({"ORDERS", "K2", "K1"}, "", {"K"});
  run.host.files["ORDERS"] = {{"K1", "one"}, {"K2", "two"}};
  run.Run(&Command::SearchDatabaseFile);
  EXPECT_EQ(run.command.state().location.str(), "ORDERS");
  EXPECT_EQ(run.command.words().str(), "K2\xFEK1");
}

TEST(DatabaseSearchTest, FileThatCannotBeOpenedEndsTheCommand) {
  for (const char* name : {"NOPE", "DICT NOPE"}) {
    TargetsRun run({name, "K1"}, "", {"K"});
    EXPECT_EQ(run.Run(&Command::SearchDatabaseFile), Strings{}) << name;
    ASSERT_TRUE(run.end.has_value()) << name;
    EXPECT_EQ(run.end->kind, FakeEnd::Kind::kStopWithMessage) << name;
    EXPECT_EQ(run.end->parameter, name);
    EXPECT_EQ(run.host.err(), "") << name;
  }
}

// Records are searched by content too, as the match finder gets them.
TEST(DatabaseSearchTest, RecordContentIsSearched) {
  TargetsRun run({"ORDERS"}, "", {"TWO"});
  run.host.files["ORDERS"] = {{"K1", "ONE"}, {"K2", "LINE\xFETWO"}};
  EXPECT_EQ(run.Run(&Command::SearchDatabaseFile), Strings{"ORDERS/K2"});
}

}  // namespace
}  // namespace trawl::testing
