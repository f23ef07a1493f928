// zvx end to end: the real executable on real files in a temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace {

using trawl::testing::ReadFile;
using trawl::testing::RunExecutable;
using trawl::testing::RunOptions;
using trawl::testing::RunOutput;
using trawl::testing::TempTree;

class ZvxTest : public ::testing::Test {
 protected:
  RunOutput Zvx(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    o.input = input;
    o.working_directory = tree_.root();
    o.environment["ZOVIX_FILEPATH"] = "\x01unset";
    return RunExecutable("zvx", args, o);
  }
  // Runs a call that must succeed quietly on stderr.
  std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
    RunOutput r = Zvx(args, input);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err, "") << args[0];
    return r.out;
  }
  // An error: exactly one line on stderr, the given exit status.
  void ExpectError(const std::vector<std::string>& args, int status, const std::string& part) {
    RunOutput r = Zvx(args);
    std::string call;
    for (const auto& a : args) call += a + " ";
    EXPECT_EQ(r.status, status) << call << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << call << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << call << "\n" << r.err;
  }
  TempTree tree_;
};

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST_F(ZvxTest, WriteAndReadConvertLinesAndMarks) {
  struct Case {
    const char* name;
    std::vector<std::string> write_opts;
    std::string input;
    std::string stored;  // as read with --raw
    std::string shown;   // as read without it
  };
  const Case kCases[] = {
      {"lines", {}, "Ada\nLondon\n", "Ada\xFELondon", "Ada\nLondon\n"},
      {"no final line feed", {}, "Ada\nLondon", "Ada\xFELondon", "Ada\nLondon\n"},
      {"only one final line feed dropped", {}, "a\n\n", "a\xFE", "a\n\n"},
      {"empty", {}, "", "", "\n"},
      {"raw keeps line feeds", {"--raw"}, "a\nb\n", "a\nb\n", "a\nb\n\n"},
      {"raw every byte", {"--raw"}, AllBytes(), AllBytes(), ""},
  };
  Ok({"create", "F"});
  for (const Case& c : kCases) {
    std::vector<std::string> args{"write"};
    args.insert(args.end(), c.write_opts.begin(), c.write_opts.end());
    args.insert(args.end(), {"F", c.name});
    Ok(args, c.input);
    EXPECT_EQ(Ok({"read", "--raw", "F", c.name}), c.stored) << c.name;
    if (!c.shown.empty()) {
      EXPECT_EQ(Ok({"read", "F", c.name}), c.shown) << c.name;
    }
  }
  // From a file instead of standard input.
  tree_.Create("in.txt", "x\ny\n");
  Ok({"write", "F", "fromfile", "in.txt"});
  EXPECT_EQ(Ok({"read", "--raw", "F", "fromfile"}), "x\xFEy");
}

TEST_F(ZvxTest, KeysDeleteAndReplace) {
  Ok({"create", "--modulo", "1", "F"});
  for (int i = 0; i < 300; ++i) tree_.Create("in/k" + std::to_string(i), std::string(100, 'v'));
  Ok({"import", "F", "in"});  // grows the file through several groups
  Ok({"write", "F", "k7"}, "replaced\n");
  Ok({"delete", "F", "k8"});
  std::string keys = Ok({"keys", "F"});
  std::vector<std::string> listed;
  for (size_t at = 0, nl; (nl = keys.find('\n', at)) != std::string::npos; at = nl + 1) {
    listed.push_back(keys.substr(at, nl - at));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed.size(), 299u);
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  EXPECT_FALSE(std::binary_search(listed.begin(), listed.end(), "k8"));
  EXPECT_EQ(Ok({"read", "F", "k7"}), "replaced\n");
  EXPECT_NE(Ok({"stat", "F"}).find("records: 299\n"), std::string::npos);
  EXPECT_NE(Ok({"check", "F"}).find("ok"), std::string::npos);
}

TEST_F(ZvxTest, DictionaryFormsAndNameLookup) {
  Ok({"create", "F"});
  EXPECT_EQ(ReadFile(tree_.Path("F.dict")).substr(0, 7), "ZVX__HS");
  Ok({"write", "--dict", "F", "NAME"}, "A\nCustomer name\n");
  EXPECT_EQ(Ok({"read", "DICT F", "NAME"}), "A\nCustomer name\n");
  EXPECT_EQ(Ok({"keys", "F"}), "");  // the data file is untouched
  // A dictionary made again for a file that lost it.
  std::filesystem::remove(tree_.Path("F.dict"));
  ExpectError({"read", "DICT F", "NAME"}, 1, "F.dict");
  Ok({"create", "--dict", "F"});
  EXPECT_EQ(Ok({"keys", "DICT F"}), "");
  ExpectError({"create", "DICT F"}, 1, "already exists");
  // A name that is not in the current folder is found through the search
  // path; a name with "/" is a path.
  tree_.Mkdir("lib");
  RunOptions o;
  o.working_directory = tree_.Path("lib");
  EXPECT_EQ(RunExecutable("zvx", {"create", "G"}, o).status, 0);
  o.working_directory = tree_.root();
  o.environment["ZOVIX_FILEPATH"] = "/nonexistent:" + tree_.Path("lib");
  RunOptions with_input = o;
  with_input.input = "v";
  EXPECT_EQ(RunExecutable("zvx", {"write", "G", "k"}, with_input).status, 0);
  EXPECT_EQ(RunExecutable("zvx", {"read", "lib/G", "k"}, o).out, "v\n");
  EXPECT_EQ(RunExecutable("zvx", {"read", "DICT G", "k"}, o).status, 1);
  // A new file goes into the first search folder.
  tree_.Mkdir("first");
  o.environment["ZOVIX_FILEPATH"] = tree_.Path("first") + ":" + tree_.Path("lib");
  EXPECT_EQ(RunExecutable("zvx", {"create", "H"}, o).status, 0);
  EXPECT_TRUE(std::filesystem::exists(tree_.Path("first/H.dict")));
  EXPECT_EQ(RunExecutable("zvx", {"keys", "H"}, o).status, 0);
}

TEST_F(ZvxTest, ImportAndExportRoundTrip) {
  tree_.Create("in/plain", "line 1\nline 2\n");
  tree_.Create("in/marks", "a\xFD" "b\xFC" "c");
  tree_.Create("in/bytes", AllBytes());
  tree_.Mkdir("in/sub");  // folders are not records
  Ok({"create", "F"});
  Ok({"import", "F", "in"});
  EXPECT_EQ(Ok({"read", "--raw", "F", "plain"}), "line 1\xFEline 2");
  Ok({"export", "F", "out"});
  EXPECT_EQ(ReadFile(tree_.Path("out/plain")), "line 1\nline 2\n");
  EXPECT_EQ(ReadFile(tree_.Path("out/marks")), "a\xFD" "b\xFC" "c\n");
  std::string bytes = AllBytes();
  std::replace(bytes.begin(), bytes.end(), '\xFE', '\n');
  EXPECT_EQ(ReadFile(tree_.Path("out/bytes")), bytes + "\n");
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("out/sub")));
}

TEST_F(ZvxTest, ExportRefusesKeysThatAreNotSafeFileNames) {
  Ok({"create", "F"});
  for (const char* key : {"../escaped", ".", "..", "a/b", "fine"}) Ok({"write", "F", key}, "x");
  tree_.Mkdir("out");
  RunOutput r = Zvx({"export", "F", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
  EXPECT_EQ(ReadFile(tree_.Path("out/fine")), "x\n");
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("escaped")));
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("out/a")));
}

TEST_F(ZvxTest, ErrorsAreOneLineAndAFailedWriteChangesNothing) {
  Ok({"create", "F"});
  Ok({"write", "F", "k"}, "v");
  tree_.Create("plain", "not a hashed file");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* part;
  };
  const Case kCases[] = {
      {{"read", "F", "missing"}, 1, "no record 'missing'"},
      {{"delete", "F", "missing"}, 1, "no record 'missing'"},
      {{"read", "nofile", "k"}, 1, "nofile"},
      {{"keys", "DICT nofile"}, 1, "nofile"},
      {{"create", "F"}, 1, "already exists"},
      {{"write", "plain", "k"}, 1, "plain"},
      {{"write", "F", ""}, 1, "empty key"},
      {{"write", "F", "k", "no-such-input"}, 1, "no-such-input"},
      {{"import", "F", "no-such-dir"}, 1, "no-such-dir"},
      {{"check", "plain"}, 1, "plain"},
      {{"frobnicate"}, 2, "usage"},
      {{}, 2, "usage"},
      {{"read", "F"}, 2, "usage: zvx read"},
      {{"create", "--modulo", "0", "G"}, 2, "usage: zvx create"},
      {{"keys", "--raw", "F"}, 2, "usage: zvx keys"},
  };
  const std::string before = ReadFile(tree_.Path("F"));
  for (const Case& c : kCases) ExpectError(c.args, c.status, c.part);
  EXPECT_EQ(ReadFile(tree_.Path("F")), before);
  EXPECT_EQ(ReadFile(tree_.Path("plain")), "not a hashed file");
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("G")));
  EXPECT_EQ(Zvx({"--help"}).status, 0);
}

TEST_F(ZvxTest, ASecondWriterIsTurnedAwayAndTheFileKeepsItsState) {
  Ok({"create", "F"});
  Ok({"write", "F", "k"}, "v");
  tree_.Create("in/a", "1");
  std::unique_ptr<zovix::hashed::Writer> holder;
  ASSERT_TRUE(zovix::hashed::Writer::Open(tree_.Path("F"), &holder).ok());
  ExpectError({"write", "F", "k"}, 1, "another writer");
  ExpectError({"import", "F", "in"}, 1, "another writer");
  EXPECT_EQ(Ok({"read", "F", "k"}), "v\n");  // readers still read
  holder.reset();
  Ok({"import", "F", "in"});
}

TEST_F(ZvxTest, CheckNamesTheDamageAndImportIntoADamagedGroupImportsNothing) {
  Ok({"create", "--modulo", "1", "F"});
  Ok({"write", "F", "k"}, std::string(500, 'Q'));
  std::string bytes = ReadFile(tree_.Path("F"));
  const size_t at = bytes.find(std::string(500, 'Q'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = 'R';
  tree_.Create("F", bytes);
  RunOutput r = Zvx({"check", "F"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("damaged record"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  ExpectError({"read", "F", "k"}, 1, "'k'");
  tree_.Create("in/a", "1");
  tree_.Create("in/b", "2");
  ExpectError({"import", "F", "in"}, 1, "nothing imported");
  EXPECT_EQ(ReadFile(tree_.Path("F")), bytes);
}

}  // namespace
