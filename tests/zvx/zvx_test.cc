// zvx end to end: the real executable on real files in a temp folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"
#include "tests/support/terminal_session.h"

namespace {

using trawl::testing::ReadFile;
using trawl::testing::RunExecutable;
using trawl::testing::RunOnTerminal;
using trawl::testing::RunOptions;
using trawl::testing::RunOutput;
using trawl::testing::TempTree;
using trawl::testing::TerminalOptions;

// Each command runs as a process of its own in the root of a fresh temp tree, so what one call
// leaves for the next is in the files alone.
class ZvxTest : public ::testing::Test {
 protected:
  // Checks nothing itself, for tests that judge the status and both outputs on their own.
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
    // The messages use args[0], so args must not be empty. The checks do not stop the test, and
    // the output is returned even after a failure.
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
    // Counts line feeds, so a message that lacks its final one counts as 0 and fails as well.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << call << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << call << "\n" << r.err;
  }
  // Runs a bash command line with "zvx" and "trawl" of the build on PATH.
  RunOutput Shell(const std::string& line) {
    RunOptions o;
    o.working_directory = tree_.root();
    o.environment["ZOVIX_FILEPATH"] = "\x01unset";
    // The build comes first, so that a zvx or trawl installed on the system is not run in its
    // place.
    o.environment["PATH"] = trawl::testing::BuildProgram("") + ":/usr/bin:/bin";
    return RunExecutable("/bin/bash", {"-c", line}, o);
  }
  TempTree tree_;
};

// Keeps only lines closed by a line feed: "a\n\n" gives "a" and "", while "a\nb" gives just "a".
// An unfinished last line therefore shows up as a missing one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(text.substr(at, nl - at));
  }
  return lines;
}

// Holds the bytes that matter to the conversion, 0x0A and 0xFE, and a zero byte, which is why it
// is built byte by byte and not from a C string.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Each row writes one record under its own name as the key, so the rows do not disturb each other
// in the shared file.
TEST_F(ZvxTest, WriteAndReadConvertLinesAndMarks) {
  struct Case {
    const char* name;
    std::vector<std::string> write_opts;
    std::string input;
    std::string stored;  // as read with --raw
    std::string shown;   // as read without it
  };
  // A write drops one final line feed and turns the others into 0xFE; a read turns 0xFE back and
  // adds one line feed. So "Ada\nLondon" with or without its last line feed is stored alike, and
  // "a\n\n" becomes "a\xFE" and is shown as "a\n\n". With --raw the stored bytes are the input, so
  // "a\nb\n" read without --raw ends in two line feeds. An empty last column leaves out the second
  // read.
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
    // The exact comparison also shows that --raw adds no line feed to the output.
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
  // Starting from one group makes the 300 records of 100 bytes force the file to grow.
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
  // The order of the listing is not relied on; adjacent_find and binary_search below both need
  // sorted input.
  std::sort(listed.begin(), listed.end());
  // 300 imported less the deleted k8. The replaced k7 must not count twice.
  EXPECT_EQ(listed.size(), 299u);
  // Without this, a key listed twice could hide one that was left out, as the count would still be
  // right.
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
  EXPECT_FALSE(std::binary_search(listed.begin(), listed.end(), "k8"));
  EXPECT_EQ(Ok({"read", "F", "k7"}), "replaced\n");
  EXPECT_NE(Ok({"stat", "F"}).find("records: 299\n"), std::string::npos);
  EXPECT_NE(Ok({"check", "F"}).find("ok"), std::string::npos);
}

TEST_F(ZvxTest, DictionaryFormsAndNameLookup) {
  Ok({"create", "F"});
  // The dictionary is a hashed file of its own, made by the same create and starting with the same
  // signature.
  EXPECT_EQ(ReadFile(tree_.Path("F.dict")).substr(0, 7), "ZVX__HS");
  // Written with --dict and read as "DICT F": both forms must reach the same file.
  Ok({"write", "--dict", "F", "NAME"}, "A\nCustomer name\n");
  EXPECT_EQ(Ok({"read", "DICT F", "NAME"}), "A\nCustomer name\n");
  EXPECT_EQ(Ok({"keys", "F"}), "");  // the data file is untouched
  // A dictionary made again for a file that lost it.
  std::filesystem::remove(tree_.Path("F.dict"));
  ExpectError({"read", "DICT F", "NAME"}, 1, "F.dict");
  // F itself still exists; with --dict that is no obstacle, as only the dictionary is made. Once
  // it is there, the next create is refused.
  Ok({"create", "--dict", "F"});
  EXPECT_EQ(Ok({"keys", "DICT F"}), "");
  ExpectError({"create", "DICT F"}, 1, "already exists");
  // A name that is not in the current folder is found through the search
  // path; a name with "/" is a path.
  tree_.Mkdir("lib");
  RunOptions o;
  // No search path is set for this call, so G is made in the working folder, lib.
  o.working_directory = tree_.Path("lib");
  EXPECT_EQ(RunExecutable("zvx", {"create", "G"}, o).status, 0);
  o.working_directory = tree_.root();
  // A search folder that does not exist is passed over and the next one tried.
  o.environment["ZOVIX_FILEPATH"] = "/nonexistent:" + tree_.Path("lib");
  // Copied after the search path is set, so the write below looks in the same folders as o.
  RunOptions with_input = o;
  with_input.input = "v";
  EXPECT_EQ(RunExecutable("zvx", {"write", "G", "k"}, with_input).status, 0);
  // Reading by path shows that the write reached lib/G and did not go to a file elsewhere.
  EXPECT_EQ(RunExecutable("zvx", {"read", "lib/G", "k"}, o).out, "v\n");
  // The record went into the data file, so the dictionary of G must not have it.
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
  // The literal is split because b and c are hex digits: "\xFDb" would be read as one escape. The
  // bytes 0xFD and 0xFC are not converted and must come back as they were.
  tree_.Create("in/marks",
               "a\xFD"
               "b\xFC"
               "c");
  tree_.Create("in/bytes", AllBytes());
  tree_.Mkdir("in/sub");  // folders are not records
  Ok({"create", "F"});
  Ok({"import", "F", "in"});
  EXPECT_EQ(Ok({"read", "--raw", "F", "plain"}), "line 1\xFEline 2");
  Ok({"export", "F", "out"});
  EXPECT_EQ(ReadFile(tree_.Path("out/plain")), "line 1\nline 2\n");
  // The file had no final line feed; the export adds one.
  EXPECT_EQ(ReadFile(tree_.Path("out/marks")),
            "a\xFD"
            "b\xFC"
            "c\n");
  // Import turns byte 0x0A into 0xFE and export turns each 0xFE into a line feed, so both bytes
  // come back as line feeds. A file that held 0xFE is therefore not returned exactly. The last
  // byte is 0xFF, so no line feed is dropped on the way in.
  std::string bytes = AllBytes();
  std::replace(bytes.begin(), bytes.end(), '\xFE', '\n');
  EXPECT_EQ(ReadFile(tree_.Path("out/bytes")), bytes + "\n");
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("out/sub")));
}

// A key holding a slash anywhere would be written outside the folder or
// into one below it, even where that folder exists: each is refused with a
// line of its own, the others exported.
TEST_F(ZvxTest, ExportRefusesKeysThatAreNotSafeFileNames) {
  Ok({"create", "F"});
  const std::string absolute = tree_.Path("absolute");
  // The absolute path lies inside the temp tree, so a file that got out would be found by the
  // checks below.
  const std::vector<std::string> kUnsafe = {"../escaped", ".", "..", "a/b", "sub/x", absolute};
  // These are valid keys for a record; it is the export alone that turns them down.
  for (const std::string& key : kUnsafe) Ok({"write", "F", key}, "x");
  Ok({"write", "F", "fine"}, "x");
  // With this folder there, writing "sub/x" would succeed if it were tried. "a/b" covers the case
  // where the folder is missing.
  tree_.Mkdir("out/sub");
  RunOutput r = Zvx({"export", "F", "out"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = Lines(r.err);
  EXPECT_EQ(lines.size(), kUnsafe.size()) << r.err;
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("is not a safe file name; not exported"), std::string::npos) << line;
  }
  EXPECT_EQ(ReadFile(tree_.Path("out/fine")), "x\n");
  // Seen from out, "../escaped" is a file in the root of the tree.
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("escaped")));
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("out/a")));
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("out/sub/x")));
  EXPECT_FALSE(std::filesystem::exists(absolute));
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
  // A file that is not hashed gives status 3 from check but 1 from keys, which has no status of
  // its own for it.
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
      {{"check", "plain"}, 3, "plain is not a hashed file"},
      {{"keys", "plain"}, 1, "plain is not a hashed file"},
  };
  // Taken after the setup and compared once after all the rows, so a change made by any of them is
  // caught.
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
  // The test process itself holds the file open for writing, so the commands meet a writer in
  // another process.
  ASSERT_TRUE(zovix::hashed::Writer::Open(tree_.Path("F"), &holder).ok());
  ExpectError({"write", "F", "k"}, 1, "another writer");
  ExpectError({"import", "F", "in"}, 1, "another writer");
  EXPECT_EQ(Ok({"read", "F", "k"}), "v\n");  // readers still read
  // Gives the file free again. The import that was turned away now succeeds, so the refusal left
  // nothing in the way.
  holder.reset();
  Ok({"import", "F", "in"});
}

TEST_F(ZvxTest, CheckNamesTheDamageAndImportIntoADamagedGroupImportsNothing) {
  // With a single group, the imported a and b have to go where the damaged k is.
  Ok({"create", "--modulo", "1", "F"});
  // A long run of one letter is easy to find in the raw bytes of the file.
  Ok({"write", "F", "k"}, std::string(500, 'Q'));
  std::string bytes = ReadFile(tree_.Path("F"));
  const size_t at = bytes.find(std::string(500, 'Q'));
  ASSERT_NE(at, std::string::npos);
  // Changes one byte of the record's content and leaves its length and the rest of the file alone.
  bytes[at + 3] = 'R';
  tree_.Create("F", bytes);
  RunOutput r = Zvx({"check", "F"});
  // Status 1 is for a hashed file with damage; 3 is kept for one that is not a hashed file at all.
  // The details go to stdout and an error line to stderr.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("damaged record, key 'k'"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  ExpectError({"read", "F", "k"}, 1, "'k'");
  tree_.Create("in/a", "1");
  tree_.Create("in/b", "2");
  ExpectError({"import", "F", "in"}, 1, "nothing imported");
  EXPECT_EQ(ReadFile(tree_.Path("F")), bytes);
}

// Files go in group by group; when one fails after others were written,
// none of them stays: the file is left byte for byte as it was.
TEST_F(ZvxTest, ImportThatFailsPartWayImportsNothing) {
  Ok({"create", "--modulo", "8", "F"});
  // The names in the order import writes them; the last goes into a group
  // that is damaged below, so all the others are written before it fails.
  std::vector<std::pair<uint64_t, std::string>> placed;
  {
    // The inner block closes this writer before the commands below run; while it is open they
    // would be turned away.
    std::unique_ptr<zovix::hashed::Writer> w;
    ASSERT_TRUE(zovix::hashed::Writer::Open(tree_.Path("F"), &w).ok());
    for (int i = 0; i < 40; ++i) {
      const std::string name = "f" + std::to_string(i);
      // The place comes first in the pair, so sorting orders the names by place and uses the name
      // only for ties.
      placed.emplace_back(w->PlaceOf(name), name);
    }
  }
  std::sort(placed.begin(), placed.end());
  const std::string damaged = placed.back().second;
  int before_it = 0;
  for (const auto& [place, name] : placed) {
    // Names that share the place of the damaged one are left out, so every other file comes
    // strictly before it.
    if (place == placed.back().first) continue;
    // Counts all the candidates but makes files for the first 19 at most, which gives 20 with the
    // damaged one.
    if (++before_it <= 19) tree_.Create("in/" + name, "new " + name);
  }
  // Depends on how the names fall into places. With too few files before the damaged one, the
  // import would not fail part way and the test would show nothing.
  ASSERT_GE(before_it, 5);
  tree_.Create("in/" + damaged, "new");
  // The record must exist before it can be damaged. The import then fails when it comes to replace
  // it.
  Ok({"write", "F", damaged}, std::string(500, 'Q'));
  std::string bytes = ReadFile(tree_.Path("F"));
  const size_t at = bytes.find(std::string(500, 'Q'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = 'R';
  tree_.Create("F", bytes);
  ExpectError({"import", "F", "in"}, 1, "nothing imported");
  EXPECT_EQ(ReadFile(tree_.Path("F")), bytes);
  // The first name in order is the one the import would have written first, so its absence shows
  // that the earlier work was undone.
  ExpectError({"read", "F", placed.front().second}, 1, "no record");
}

TEST_F(ZvxTest, UsageErrorsSayWhatIsWrongBeforeTheUsageLine) {
  Ok({"create", "F"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* what;   // in the first line
    const char* usage;  // the second line
  };
  // The first text may stand anywhere in line one; the second must begin line two. The modulo rows
  // sit around the limits: 0 and 16777217 are each one outside the range. A value starts after the
  // first "=", so "--modulo=5=6" gives '5=6' and "--modulo=" gives ''. After "--", F and --raw
  // count as NAME and KEY, which makes extra the one too many.
  const Case kCases[] = {
      {"unknown command", {"frob"}, "zvx: unknown command 'frob'", "usage: zvx create|write|"},
      {"no command", {}, "zvx: no command given", "usage: zvx create|write|"},
      {"unknown option", {"--frob"}, "zvx: unknown option --frob", "usage: zvx create|"},
      {"modulo not a number",
       {"create", "--modulo", "abc", "G"},
       "not 'abc'",
       "usage: zvx create [--modulo N] [--dict] NAME"},
      {"modulo zero", {"create", "--modulo", "0", "G"}, "from 1 to 16777216", "usage: zvx create"},
      {"modulo too large",
       {"create", "--modulo", "16777217", "G"},
       "from 1 to 16777216",
       "usage: zvx create"},
      {"modulo without value",
       {"create", "--modulo"},
       "--modulo needs a number",
       "usage: zvx create"},
      {"option of another command",
       {"keys", "--raw", "F"},
       "keys has no option --raw",
       "usage: zvx keys [--dict] NAME"},
      {"missing key", {"read", "F"}, "zvx: read needs KEY", "usage: zvx read"},
      {"missing both", {"write"}, "zvx: write needs NAME and KEY", "usage: zvx write"},
      {"one too many",
       {"read", "F", "k", "extra"},
       "unexpected argument 'extra'",
       "usage: zvx read"},
      {"option after the name",
       {"read", "F", "--raw", "k"},
       "option --raw must come before NAME",
       "usage: zvx read"},
      {"modulo after the name",
       {"create", "G", "--modulo=5"},
       "option --modulo=5 must come before NAME",
       "usage: zvx create"},
      {"modulo= not a number", {"create", "--modulo=x", "G"}, "not 'x'", "usage: zvx create"},
      {"modulo= empty", {"create", "--modulo=", "G"}, "not ''", "usage: zvx create"},
      {"value holding an =", {"create", "--modulo=5=6", "G"}, "not '5=6'", "usage: zvx create"},
      {"one too many after --, where an option word is an argument",
       {"read", "--", "F", "--raw", "extra"},
       "unexpected argument 'extra'",
       "usage: zvx read"},
      {"value on a switch",
       {"read", "--raw=yes", "F", "k"},
       "--raw takes no value",
       "usage: zvx read"},
      {"value on --dict", {"keys", "--dict=1", "F"}, "--dict takes no value", "usage: zvx keys"},
      {"option= of another command",
       {"keys", "--modulo=5", "F"},
       "keys has no option --modulo",
       "usage: zvx keys"},
  };
  for (const Case& c : kCases) {
    RunOutput r = Zvx(c.args);
    // Status 2 keeps a wrong call apart from a command that was understood but failed, which gives
    // 1.
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    const std::vector<std::string> lines = Lines(r.err);
    // Stops the test here, since the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u) << c.name << "\n" << r.err;
    EXPECT_NE(lines[0].find(c.what), std::string::npos) << c.name << "\n" << r.err;
    // rfind with position 0 looks only at the start, so this asks whether the line begins with the
    // usage text.
    EXPECT_EQ(lines[1].rfind(c.usage, 0), 0u) << c.name << "\n" << r.err;
  }
  // Many rows name G for create; the arguments must be judged before any file is made.
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("G")));
}

TEST_F(ZvxTest, OptionsTakeTheirValueAfterAnEqualsSignToo) {
  // The stat output shows that the value reached the file and was not just accepted.
  Ok({"create", "--modulo=3", "F"});
  EXPECT_NE(Ok({"stat", "F"}).find("modulo 3"), std::string::npos);
  Ok({"write", "--raw", "F", "k"}, "a\nb\n");
  EXPECT_EQ(Ok({"read", "--raw", "F", "k"}), "a\nb\n");
  // After "--" a word that looks like an option is an argument.
  Ok({"write", "--", "F", "--raw"}, "x");
  // The record is named "--raw", and the added line feed shows that the word was not taken as the
  // option.
  EXPECT_EQ(Ok({"read", "--", "F", "--raw"}), "x\n");
  // Two words are just what read needs, so the second is the key. With a third word, as in the
  // usage test above, --raw is reported as an option in the wrong place.
  EXPECT_EQ(Ok({"read", "F", "--raw"}), "x\n");  // where NAME KEY are all it takes
}

TEST_F(ZvxTest, HelpOnEveryCommandAndTheVersion) {
  // The usage line is looked for in the full help without its first 7 characters, "usage: ", so
  // the full help may list it under another lead.
  for (const char* command :
       {"create", "write", "read", "delete", "keys", "import", "export", "stat", "check"}) {
    RunOutput r = Zvx({command, "--help"});
    EXPECT_EQ(r.status, 0) << command << r.err;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.out.rfind(std::string("usage: zvx ") + command + " ", 0), 0u) << r.out;
    // The full help lists the same usage line.
    EXPECT_NE(Ok({"--help"}).find(Lines(r.out)[0].substr(7)), std::string::npos) << command;
  }
  EXPECT_EQ(Ok({"help"}), Ok({"--help"}));
  EXPECT_EQ(Ok({"--version"}), std::string("zvx ") + ZVX_VERSION + "\n");
  EXPECT_EQ(Ok({"version"}), std::string("zvx ") + ZVX_VERSION + "\n");
}

TEST_F(ZvxTest, CheckTellsAFileThatIsNotHashedFromADamagedOne) {
  tree_.Create("passwd", "root:x:0:0:root:/root:/bin/bash\n");
  // Six bytes that agree with the signature "ZVX__HS" but stop before its end: a file too short to
  // compare must not pass as hashed, nor as damaged.
  tree_.Create("short", "ZVX__H");
  tree_.Mkdir("folder");
  tree_.Symlink("linked", tree_.Path("folder"));
  // Opening a FIFO to read normally waits for a writer. None ever comes here, so a command that
  // did so would hang the test.
  ASSERT_EQ(mkfifo(tree_.Path("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int status;
    const char* says;
  };
  // Status 3 says that something is there but is not a hashed file; a name that does not exist is
  // an ordinary error, 1.
  const Case kCases[] = {
      {"passwd", 3, "passwd is not a hashed file"}, {"short", 3, "short is not a hashed file"},
      {"folder", 3, "folder is a directory"},       {"linked", 3, "linked is a directory"},
      {"fifo", 3, "fifo is not a hashed file"},     {"missing", 1, "no such file"}};
  for (const Case& c : kCases) {
    RunOutput r = Zvx({"check", c.name});
    EXPECT_EQ(r.status, c.status) << c.name << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << r.err;
  }
  ExpectError({"keys", "folder"}, 1, "folder is a directory");
  // The other commands say the same and never wait on the FIFO.
  ExpectError({"keys", "fifo"}, 1, "fifo is not a hashed file");
  ExpectError({"write", "fifo", "k"}, 1, "fifo is not a hashed file");
}

TEST_F(ZvxTest, StatLabelsSayWhatTheyCount) {
  Ok({"create", "--modulo", "2", "F"});
  Ok({"write", "F", "k"}, "v");
  const std::vector<std::string> lines = Lines(Ok({"stat", "F"}));
  // Each entry is the beginning of the line at the same position, so the order counts too. Those
  // ending in a colon and a space leave the value open; the others fix it, such as 2 commits after
  // one create and one write.
  const std::vector<std::string> kLabels = {"file: F",
                                            "format version: ",
                                            "file size: ",
                                            "allocated: ",
                                            "free: ",
                                            "records: 1",
                                            "groups: 2 (modulo 2, level 0, split 0)",
                                            "average group load: ",
                                            "commits: 2"};
  // Must hold before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(lines.size(), kLabels.size());
  for (size_t i = 0; i < kLabels.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(kLabels[i], 0), 0u) << lines[i];
  }
  EXPECT_NE(lines[2].find(" bytes"), std::string::npos) << lines[2];
}

// An empty entry of ZOVIX_FILEPATH is the current folder, for a new file
// as for one looked up, in zvx and in trawl alike.
TEST_F(ZvxTest, AnEmptySearchPathEntryIsTheCurrentFolder) {
  tree_.Mkdir("lib");
  const std::string lib = tree_.Path("lib");
  RunOptions o;
  o.working_directory = tree_.root();
  // The leading colon makes the first entry empty, so the current folder comes before lib and the
  // new file goes there.
  o.environment["ZOVIX_FILEPATH"] = ":" + lib;
  ASSERT_EQ(RunExecutable("zvx", {"create", "FOO"}, o).status, 0);
  EXPECT_TRUE(std::filesystem::exists(tree_.Path("FOO")));
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("lib/FOO")));
  // "DIR:" puts a new file in DIR; trawl and zvx then find it there (trawl
  // looks a name up through the search folders for a dictionary).
  o.environment["ZOVIX_FILEPATH"] = lib + ":";
  // Now lib is the first entry and the empty one comes last, so the same command makes its file in
  // lib.
  ASSERT_EQ(RunExecutable("zvx", {"create", "BAR"}, o).status, 0);
  EXPECT_TRUE(std::filesystem::exists(tree_.Path("lib/BAR")));
  RunOptions with_input = o;
  with_input.input = "needle here\n";
  ASSERT_EQ(RunExecutable("zvx", {"write", "--dict", "BAR", "K1"}, with_input).status, 0);
  // trawl takes DICT and BAR as two words where zvx takes one argument. Finding K1 shows that both
  // programs resolve the name to the same file.
  RunOutput t = RunExecutable("trawl", {"-l", "needle", "DICT", "BAR"}, o);
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, "DICT BAR/K1\n") << t.err;
  // A file in the current folder is found before the search folders.
  with_input.input = "needle too\n";
  o.environment["ZOVIX_FILEPATH"] = lib + "::";
  // with_input is a copy made earlier and still has the old search path, so the new one has to be
  // handed over.
  with_input.environment = o.environment;
  ASSERT_EQ(RunExecutable("zvx", {"write", "DICT FOO", "K2"}, with_input).status, 0);
  t = RunExecutable("trawl", {"-l", "needle", "DICT", "FOO"}, o);
  EXPECT_EQ(t.out, "DICT FOO/K2\n") << t.err;
}

TEST_F(ZvxTest, ExportNeverFollowsOrOpensWhatWasPlantedInTheFolder) {
  Ok({"create", "F"});
  // Each record holds its own key as content, so a file that was written can be told by what is in
  // it.
  for (const char* key : {"link", "fifo", "folder", "plain", "new"}) Ok({"write", "F", key}, key);
  tree_.Create("victim", "precious\n");
  tree_.Mkdir("out");
  // Following the link would overwrite victim, which lies outside the export folder.
  tree_.Symlink("out/link", tree_.Path("victim"));
  // Opening this FIFO to write would wait for a reader that never comes, so the export has to look
  // before it opens.
  ASSERT_EQ(mkfifo(tree_.Path("out/fifo").c_str(), 0600), 0);
  tree_.Mkdir("out/folder");
  // Longer than the new content "plain\n", so writing over it without cutting it would leave a
  // tail.
  tree_.Create("out/plain", "old content that is longer\n");
  ASSERT_EQ(chmod(tree_.Path("out/plain").c_str(), 0640), 0);
  RunOutput r = Zvx({"export", "F", "out"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = Lines(r.err);
  // One line for each of link, fifo and folder. The refusals do not stop the export: plain and new
  // are still written.
  EXPECT_EQ(lines.size(), 3u) << r.err;
  EXPECT_NE(r.err.find("out/link: it is a symbolic link"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("out/fifo: it is a FIFO"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("out/folder: it is a folder"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(tree_.Path("victim")), "precious\n");
  // The link must also not be replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(tree_.Path("out/link")));
  EXPECT_EQ(ReadFile(tree_.Path("out/plain")), "plain\n");
  struct stat st;
  ASSERT_EQ(stat(tree_.Path("out/plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its permissions
  EXPECT_EQ(ReadFile(tree_.Path("out/new")), "new\n");
  // No temporary file is left behind.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(tree_.Path("out"))) {
    (void)e;
    ++entries;
  }
  // The three refused entries, plain and new. A sixth would be a leftover.
  EXPECT_EQ(entries, 5u);
}

TEST_F(ZvxTest, ImportPassesOverLinksAndFifosWithoutWaiting) {
  Ok({"create", "F"});
  tree_.Create("in/a", "1");
  tree_.Create("elsewhere", "outside");
  // The target is a regular file with content, so following the link would show up as a record
  // named "link".
  tree_.Symlink("in/link", tree_.Path("elsewhere"));
  ASSERT_EQ(mkfifo(tree_.Path("in/fifo").c_str(), 0600), 0);
  // Passing over them is neither an error nor worth a line, unlike in an export, where they stand
  // in the way of a record.
  Ok({"import", "F", "in"});
  EXPECT_EQ(Ok({"keys", "F"}), "a\n");
}

// Input larger than a record can hold is refused before it is read; a
// sparse file stands for a large one.
TEST_F(ZvxTest, InputTooLargeForARecordIsRefusedBeforeItIsRead) {
  Ok({"create", "F"});
  Ok({"write", "F", "k"}, "v");
  const std::string before = ReadFile(tree_.Path("F"));
  // 3221225472 bytes, above the limit of 2147483647 and too large for a signed 32-bit size.
  const int64_t three_gib = int64_t{3} << 30;
  for (const char* name : {"big", "in/big"}) {
    const std::string path = tree_.Create(name, "");
    ASSERT_EQ(truncate(path.c_str(), three_gib), 0);
  }
  // This file would fit, but the one that is too large stops the whole import, as the comparison
  // at the end shows.
  tree_.Create("in/small", "s");
  ExpectError({"write", "F", "k2", "big"}, 1, "big holds more than a record can hold");
  ExpectError({"write", "--raw", "F", "k2", "big"}, 1, "2147483647 bytes");
  ExpectError({"import", "F", "in"}, 1, "in/big holds more than a record can hold");
  // With a redirect, standard input is the file itself, so its size can be known before anything
  // is read, as for a named file.
  RunOutput r = Shell("zvx write F k2 < big");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("standard input holds more than a record can hold"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(tree_.Path("F")), before);
}

TEST_F(ZvxTest, AClosedPipeEndsQuietlyAndAFailedWriteIsReported) {
  Ok({"create", "F"});
  // 1 MiB is far more than a Linux pipe holds by default, so zvx cannot finish writing before the
  // other end is gone.
  Ok({"write", "--raw", "F", "big"}, std::string(1 << 20, 'x'));
  // `true` reads nothing and exits: zvx meets a closed pipe.
  RunOutput r = Shell("zvx read F big | true; echo ${PIPESTATUS[0]}");
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(r.err, "");
  // Every write to /dev/full fails with "No space left on device", so the loss must be reported
  // even for the help text.
  r = Shell("zvx --help > /dev/full; echo $?");
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err, "zvx: cannot write the output: No space left on device\n");
  // The listing is a single short line; even so small an output must not be lost in silence.
  r = Shell("zvx keys F > /dev/full; echo $?");
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

TEST_F(ZvxTest, OutOfMemoryIsOneLineAndStatusTwo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit allows";
#endif
  Ok({"create", "F"});
  // 600 MiB is below the record limit, so the size check lets it through, but it is above the
  // 300000 KiB of address space allowed next.
  ASSERT_EQ(truncate(tree_.Create("big", "").c_str(), int64_t{600} << 20), 0);
  RunOutput r = Shell("ulimit -v 300000; zvx write F k big; echo $?");
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err, "zvx: out of memory\n");
}

// A record from a pipe or a device goes to the file as it arrives: one
// from /dev/zero is refused at the byte past the record limit with a few
// MB in memory (it used to take 2.1 GB first), the file as it was; a
// large one from a pipe reads back whole.
TEST_F(ZvxTest, AStreamedRecordIsNeverHeldWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit allows";
#endif
  Ok({"create", "F"});
  const std::string before = ReadFile(tree_.Path("F"));
  // /dev/zero has no size to check and no end, so the limit can only be found while reading.
  // Holding the data would break the memory limit and give status 2; status 1 shows that the
  // record limit was what stopped it.
  RunOutput r = Shell("ulimit -v 300000; zvx write F k < /dev/zero; echo $?");
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err,
            "zvx: standard input holds more than a record can hold (2147483647 bytes); nothing "
            "written\n");
  EXPECT_EQ(ReadFile(tree_.Path("F")), before);
  std::string big;
  // At least 5 MiB of numbered lines, each different, so a block that is lost, repeated or out of
  // place makes cmp fail.
  for (int i = 0; big.size() < (size_t{5} << 20); ++i) big += "line " + std::to_string(i) + "\n";
  tree_.Create("big", big);
  // cat makes the input a pipe, where the size is not known beforehand. "same" is printed only if
  // the write succeeds and cmp finds no difference; the final line feed dropped by the write is
  // added again by the read.
  r = Shell("ulimit -v 300000; cat big | zvx write F k && zvx read F k | cmp - big && echo same");
  EXPECT_EQ(r.out, "same\n") << r.err;
  EXPECT_EQ(Ok({"check", "F"}), "F: ok\n");
}

TEST_F(ZvxTest, KeysAndErrorsAreEscapedOnATerminal) {
  Ok({"create", "F"});
  // The pieces are split because "\x9b2" would be read as one escape. The key holds escape
  // sequences, a lone 0x9b byte and the same control code as UTF-8, 0xC2 0x9B.
  const std::string key =
      "k\x1b]0;title\x07"
      "\x9b"
      "2J\xc2\x9b"
      "1m";
  Ok({"write", "F", key}, "line\x1b[31m\n");
  TerminalOptions t;
  t.working_directory = tree_.root();
  t.environment["ZOVIX_FILEPATH"] = "\x01unset";
  trawl::testing::TerminalRun run = RunOnTerminal("zvx", {"keys", "F"}, t);
  EXPECT_EQ(run.status, 0);
  // A control byte is shown as ^ and the character 0x40 above it: 0x1b is ^[ and 0x07 is ^G. A
  // byte from 0x80 up is M- and the form of the byte less 0x80: 0x9b becomes M-^[ and 0xc2 becomes
  // M-B.
  EXPECT_EQ(run.screen, "k^[]0;title^GM-^[2JM-BM-^[1m\n");
  run = RunOnTerminal("zvx", {"read", "F", key}, t);
  // The content of a record is escaped too, but its line feed stays a line feed.
  EXPECT_EQ(run.screen, "line^[[31m\n");
  // No such record exists; the key given on the command line comes back in the error line and must
  // be escaped there as well.
  run = RunOnTerminal("zvx", {"read", "F", "x\x1b[2J"}, t);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("no record 'x^[[2J'"), std::string::npos) << run.screen;
  // To a pipe every byte goes as it is.
  EXPECT_EQ(Ok({"keys", "F"}), key + "\n");
}

}  // namespace
