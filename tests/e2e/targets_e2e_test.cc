// Whole commands over real trees and real hashed files, through the real
// host: every kind of path and its error line, the size limit, the walk's
// order and its ends, database-file mode's key sources, and the file set of
// a list-mode search of a tree this project did not write beside grep's.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <utf8proc.h>

#include "host/hashed/hashed_file.h"
#include "tests/support/command_runner.h"
#include "tests/support/permissions.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_lines.h"
#include "values/utf8.h"

namespace trawl::testing {
namespace {

using Strings = std::vector<std::string>;

std::string Show(const Strings& lines) {
  std::string all;
  for (const auto& line : lines) all += "  [" + line + "]\n";
  return all;
}

// The keys of a hashed file in the order the host lists them.
Strings HostKeyOrder(const std::string& path) {
  Strings keys;
  std::unique_ptr<zovix::hashed::Reader> reader;
  const zovix::hashed::Status opened = zovix::hashed::Reader::Open(path, &reader);
  EXPECT_TRUE(opened.ok()) << path << ": " << opened.message();
  if (!opened.ok()) return keys;
  const std::unique_ptr<zovix::hashed::KeyCursor> cursor = reader->NewKeyCursor();
  zovix::DynArray key;
  bool done = false;
  while (cursor->Next(&key, &done).ok() && !done) keys.push_back(key.str());
  return keys;
}

// "location/key" for each key of keys that is in wanted, in keys' order.
Strings ListLines(const std::string& location, const Strings& keys,
                  const std::set<std::string>& wanted) {
  Strings lines;
  for (const auto& key : keys) {
    if (wanted.count(key) != 0) lines.push_back(location + "/" + key);
  }
  return lines;
}

// A command run inside the tree.
RunOutput Trawl(const TempTree& tree, const Strings& words, RunOptions options = {}) {
  options.working_directory = tree.root();
  return RunTrawl(words, options);
}

// Each kind of path as a command word, with the word "ok" after it: what is
// listed, and what goes to standard error.
TEST(TargetsEndToEnd, EachPathTypeAndItsErrorLine) {
  TempTree tree;
  tree.Create("ok", "hit\n");
  tree.Create("plain", "a hit here\n");
  tree.Mkdir("dir-hit");
  tree.LinkDir("linked-hit", "dir-hit");
  tree.CreateSize("big", 2'097'153, 'x');
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  tree.CreateHashedFile("hashed", {{"K-hit", "r"}});
  tree.Create("damaged", std::string("ZVX__HS\x01") + std::string(40, '\x07'));
  tree.Symlink("dangling", "nothing");
  tree.Create("walked/hit", "hit\n");
  ASSERT_EQ(mkfifo(tree.Path("walked/fifo").c_str(), 0600), 0);
  // A socket's type bits hold the directory bit: it is searched by its path
  // and, under -s, walked as an empty directory; it is never opened.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = tree.Path("socket-hit");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* name;
    Strings words;
    Strings out;
    std::string err;
  };
  const Case kCases[] = {
      {"plain file", {"-l", "hit", "plain", "ok"}, {"./plain", "./ok"}, ""},
      {"missing, reported twice as the first word",
       {"-l", "hit", "missing", "ok"},
       {"./ok"},
       "missing: No such file or directory\n"
       "missing: No such file or directory\n"
       "Error: Unable to access file 'missing'\n"},
      {"missing as a later word",
       {"-l", "hit", "ok", "missing", "ok"},
       {"./ok", "./ok"},
       "missing: No such file or directory\n"
       "Error: Unable to access file 'missing'\n"},
      {"dangling link",
       {"-l", "hit", "ok", "dangling", "ok"},
       {"./ok", "./ok"},
       "dangling: No such file or directory\n"
       "Error: Unable to access file 'dangling'\n"},
      {"directory",
       {"-l", "hit", "dir-hit", "ok"},
       {"dir-hit", "./ok"},
       "Warning: 'dir-hit' is a folder: only its path is searched (-s searches inside it)\n"},
      {"linked directory", {"-l", "hit", "linked-hit", "ok"}, {"linked-hit", "./ok"}, ""},
      {"named pipe",
       {"-l", "hit", "fifo", "ok"},
       {"./ok"},
       "Error: Unknown file type for file 'fifo'\n"},
      {"named pipe under -s",
       {"-l", "-s", "hit", "fifo", "ok"},
       {"./ok"},
       "Error: Unknown file type for file 'fifo'\n"},
      {"named pipe met in a walk",
       {"-l", "-s", "hit", "walked", "ok"},
       {"walked/hit", "./ok"},
       "Error: Unknown file type for file 'walked/fifo'\n"},
      {"socket under -s", {"-l", "-s", "hit", "socket-hit", "ok"}, {"socket-hit", "./ok"}, ""},
      {"character device",
       {"-l", "hit", "ok", "/dev/null", "ok"},
       {"./ok", "./ok"},
       "Error: Unable to perform search on special file '/dev/null'\n"},
      {"too large",
       {"-l", "hit", "big", "ok"},
       {"./ok"},
       "Error: File 'big' exceeds the search size limit of 2 MiB (ZOVIX_SIZE_LIMIT sets it)\n"},
      {"hashed file as a later word",
       {"-l", "hit", "ok", "hashed", "ok"},
       {"./ok", "hashed/K-hit", "./ok"},
       ""},
      {"hashed file that cannot be opened, as a later word",
       {"-l", "hit", "ok", "damaged", "ok"},
       {"./ok", "./ok"},
       "Error: Unable to OPEN file 'damaged'\n"},
  };
  for (const Case& c : kCases) {
    const RunOutput r = Trawl(tree, c.words);
    EXPECT_EQ(Lines(r.out), c.out) << c.name << "\n" << Show(Lines(r.out));
    EXPECT_EQ(r.err, c.err) << c.name;
    // Warnings leave the status alone; error lines make it 2.
    const bool error = c.err.find("Error: ") != std::string::npos;
    EXPECT_EQ(r.status, error ? 2 : c.out.empty() ? 1 : 0) << c.name;
  }
  close(sock);
}

// 2,097,152 bytes are loaded, one more byte is too large; under -k neither is
// loaded and both are searched by name.
// Two files of one name in different folders: every raw line names one
// file by the path the walk took to it, and a folder is listed once.
TEST(TargetsEndToEnd, RawAndListLinesNameOnePathEach) {
  TempTree tree;
  tree.Create("t/a/x.txt", "same key\n");
  tree.Create("t/b/x.txt", "same key\n");
  tree.Create("top.txt", "same key\n");
  const RunOutput raw = Trawl(tree, {"-s", "-r", "key", "t", "top.txt", "./top.txt"});
  EXPECT_EQ(raw.out,
            "t/a/x.txt:1:same key\nt/b/x.txt:1:same key\ntop.txt:1:same key\n"
            "./top.txt:1:same key\n");
  const RunOutput list = Trawl(tree, {"-skl", "a", "t"});
  EXPECT_EQ(list.out, "t/a\n");
}

// Under -k nothing is read: a link's name is searched whatever it points
// at, and a dangling one gives no error line.
TEST(TargetsEndToEnd, KeysOnlySearchesADanglingLinkByItsName) {
  TempTree tree;
  tree.Create("etc/a.conf", "x\n");
  tree.Symlink("etc/gone.conf", "nothing");
  const RunOutput r = Trawl(tree, {"-skl", ".conf", "etc"});
  EXPECT_EQ(r.out, "etc/a.conf\netc/gone.conf\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Read, it is an error as before.
  const RunOutput read = Trawl(tree, {"-sl", "x", "etc"});
  EXPECT_EQ(read.out, "etc/a.conf\n");
  EXPECT_EQ(read.err,
            "etc/gone.conf: No such file or directory\nError: Unable to access file "
            "'etc/gone.conf'\n");
}

// ZOVIX_SIZE_LIMIT moves the limit, 0 takes it away, and the line names the
// limit in force; standard input keeps to it as a file does.
TEST(TargetsEndToEnd, SizeLimitSettingAndItsLine) {
  TempTree tree;
  tree.Create("ten", "123456789Z");
  tree.Create("eleven", "123456789Zx");
  tree.Create("three-k", std::string(3 * 1024 - 1, 'a') + "Z");
  struct Case {
    const char* name;
    std::string limit;
    Strings words;
    std::string input;
    Strings out;
    std::string err;
  };
  const Case kCases[] = {
      {"in bytes",
       "10",
       {"-l", "Z", "ten", "eleven"},
       "",
       {"./ten"},
       "Error: File 'eleven' exceeds the search size limit of 10 bytes (ZOVIX_SIZE_LIMIT sets "
       "it)\n"},
      {"in KiB",
       "2K",
       {"-l", "Z", "ten", "three-k"},
       "",
       {"./ten"},
       "Error: File 'three-k' exceeds the search size limit of 2 KiB (ZOVIX_SIZE_LIMIT sets "
       "it)\n"},
      {"none", "0", {"-l", "Z", "eleven", "three-k"}, "", {"./eleven", "./three-k"}, ""},
      {"not a size: the default, and a warning",
       "big",
       {"-l", "Z", "eleven"},
       "",
       {"./eleven"},
       "trawl: ZOVIX_SIZE_LIMIT is not a size in bytes (a number, with K, M or G after it, or 0 "
       "for none); 2M is used\n"},
      {"standard input over the limit",
       "10",
       {"-l", "Z"},
       "123456789Zx",
       {},
       "Error: File '(standard input)' exceeds the search size limit of 10 bytes "
       "(ZOVIX_SIZE_LIMIT sets it)\n"},
      {"standard input at the limit", "10", {"-l", "Z"}, "123456789Z", {"(standard input)"}, ""},
  };
  for (const Case& c : kCases) {
    RunOptions options;
    options.environment = {{"ZOVIX_SIZE_LIMIT", c.limit}};
    options.input = c.input;
    const RunOutput r = Trawl(tree, c.words, options);
    EXPECT_EQ(Lines(r.out), c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(TargetsEndToEnd, SizeLimitInBothModes) {
  TempTree tree;
  tree.Create("at-limit", std::string(2'097'151, 'a') + "Z");
  tree.Create("over-limit", std::string(2'097'152, 'a') + "Z");
  struct Case {
    const char* name;
    Strings words;
    Strings out;
    std::string err;
  };
  const Case kCases[] = {
      {"load",
       {"-l", "Z", "at-limit", "over-limit"},
       {"./at-limit"},
       "Error: File 'over-limit' exceeds the search size limit of 2 MiB (ZOVIX_SIZE_LIMIT sets "
       "it)\n"},
      {"keys only",
       {"-l", "-k", "limit", "at-limit", "over-limit"},
       {"./at-limit", "./over-limit"},
       ""},
      {"keys only, content not searched", {"-l", "-k", "Z", "at-limit", "over-limit"}, {}, ""},
  };
  for (const Case& c : kCases) {
    const RunOutput r = Trawl(tree, c.words);
    EXPECT_EQ(Lines(r.out), c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // Warnings leave the status alone; error lines make it 2.
    const bool error = c.err.find("Error: ") != std::string::npos;
    EXPECT_EQ(r.status, error ? 2 : c.out.empty() ? 1 : 0) << c.name;
  }
}

TEST(TargetsEndToEnd, WalkOrderAndPaths) {
  TempTree tree;
  // Every name holds "n", so every candidate is listed.
  tree.Create("an/xn/yn", "text\n");
  tree.Create("an/zn", "text\n");
  tree.Create("bn", "text\n");
  tree.Create("srcn/fn", "text\n");
  tree.Create("srcn/dn/gn", "text\n");
  tree.Create("wn/inside", "n\n");
  tree.LinkDir("ln", "wn");
  tree.LinkDir("wn/upn", "..");
  struct Case {
    const char* name;
    Strings words;
    Strings out;
    std::string warning = "";  // a warning line, as the one for a folder without -s
  };
  const Case kCases[] = {
      {"depth first", {"-l", "-s", "n", "an", "bn"}, {"an", "an/xn", "an/xn/yn", "an/zn", "./bn"}},
      {"a word ending in /",
       {"-l", "-s", "n", "srcn/"},
       {"srcn/", "srcn//dn", "srcn//dn/gn", "srcn//fn"}},
      {"a directory by its path only without -s",
       {"-l", "n", "an", "bn"},
       {"an", "./bn"},
       "Warning: 'an' is a folder: only its path is searched (-s searches inside it)\n"},
      {"a linked directory is not descended, nor a link back up the tree",
       {"-l", "-s", "n", "ln", "wn"},
       {"ln", "wn", "wn/inside", "wn/upn"}},
      {"-s and no path walks the current directory", {"-l", "-s", "yn"}, {"./an/xn/yn"}},
      {"a link back up the tree given as a word", {"-l", "-s", "n", "wn/upn"}, {"wn/upn"}},
  };
  for (const Case& c : kCases) {
    const RunOutput r = Trawl(tree, c.words);
    EXPECT_EQ(Lines(r.out), c.out) << c.name << "\n" << Show(Lines(r.out));
    EXPECT_EQ(r.err, c.warning) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

// The paged report of a walked plain file: location and key in the header.
TEST(TargetsEndToEnd, ReportNamesLocationAndKey) {
  TempTree tree;
  tree.Create("srcn/notes.txt", "first\nsecond hello\n");
  const RunOutput r = Trawl(tree, {"-s", "hello", "srcn/"});
  EXPECT_NE(r.out.find("For record notes.txt in file srcn/\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("second hello"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
}

// A directory that cannot be opened for descent gets the system's reason
// and its line, and the walk goes on with the next entry of its level, or
// the next word.
TEST(TargetsEndToEnd, DirectoryThatCannotBeOpened) {
  TempTree tree;
  tree.Create("an/pn", "x\n");
  tree.Create("an/qn/inside", "x\n");
  tree.Create("an/rn", "x\n");
  tree.Create("bn", "x\n");
  ASSERT_EQ(chmod(tree.Path("an/qn").c_str(), 0), 0);
  PermissionsBind permissions_bind;
  {
    const RunOutput r = Trawl(tree, {"-l", "-s", "n", "an", "bn"});
    const Strings expected = {"an", "an/pn", "an/qn", "an/rn", "./bn"};
    EXPECT_EQ(Lines(r.out), expected) << Show(Lines(r.out));
    EXPECT_EQ(r.err, "an/qn: Permission denied\nError: Unable to OPEN file 'an/qn'\n");
    EXPECT_EQ(r.status, 2);
  }
  {
    const RunOutput r = Trawl(tree, {"-l", "-s", "n", "an/qn", "bn"});
    EXPECT_EQ(Lines(r.out), (Strings{"an/qn", "./bn"}));
    EXPECT_EQ(r.err, "an/qn: Permission denied\nError: Unable to OPEN file 'an/qn'\n");
    EXPECT_EQ(r.status, 2);
  }
}

// A folder that may be listed but not entered (read permission without
// execute): its listing is made, and each of its entries, which cannot be
// looked at, gets the system's reason and its own line.
TEST(TargetsEndToEnd, FolderThatCanBeListedButNotEntered) {
  TempTree tree;
  tree.Create("an/pn", "x\n");
  tree.Create("an/rx/fn", "x\n");
  tree.Create("an/rx/sub/in", "x\n");
  tree.Create("an/zn", "x\n");
  ASSERT_EQ(chmod(tree.Path("an/rx").c_str(), 0444), 0);
  PermissionsBind permissions_bind;
  const RunOutput r = Trawl(tree, {"-l", "-s", "n", "an"});
  chmod(tree.Path("an/rx").c_str(), 0755);
  EXPECT_EQ(Lines(r.out), (Strings{"an", "an/pn", "an/rx", "an/zn"})) << Show(Lines(r.out));
  EXPECT_EQ(r.err,
            "an/rx/fn: Permission denied\nError: Unable to access file 'an/rx/fn'\n"
            "an/rx/sub: Permission denied\nError: Unable to access file 'an/rx/sub'\n");
  EXPECT_EQ(r.status, 2);  // the error lines
}

TEST(TargetsEndToEnd, HashedFileInsideAWalkedDirectory) {
  TempTree tree;
  const std::string path =
      tree.CreateHashedFile("dbn/orders", {{"K1", "one\xFEhit"}, {"K2", "two"}, {"K3", "hit"}});
  tree.Create("dbn/zn", "hit\n");
  const Strings order = HostKeyOrder(path);
  ASSERT_EQ(order.size(), 3u);
  struct Case {
    const char* name;
    Strings words;
    Strings out;
  };
  Strings records = ListLines("dbn/orders", order, {"K1", "K3"});
  records.push_back("dbn/zn");
  const Case kCases[] = {
      {"records", {"-l", "-s", "hit", "dbn"}, records},
      {"keys only",
       {"-l", "-s", "-k", "K", "dbn"},
       ListLines("dbn/orders", order, {"K1", "K2", "K3"})},
  };
  for (const Case& c : kCases) {
    const RunOutput r = Trawl(tree, c.words);
    EXPECT_EQ(Lines(r.out), c.out) << c.name << "\n" << Show(Lines(r.out));
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// Database-file mode: the key sources with and without an active select
// list, "*" with a second key, a missing record, -k, the dictionary.
TEST(TargetsEndToEnd, DatabaseFileKeySources) {
  TempTree tree;
  const Strings all = HostKeyOrder(
      tree.CreateHashedFile("ORDERS", {{"K1", "one"}, {"K2", "two"}, {"K3", "three"}}));
  const Strings dict =
      HostKeyOrder(tree.CreateHashedFile("ORDERS.dict", {{"D1", "dict one"}, {"D2", "dict two"}}));
  const Strings all_lines = ListLines("ORDERS", all, {"K1", "K2", "K3"});
  const std::string select = tree.Create("select-list", "K3\nK1\n");
  struct Case {
    const char* name;
    Strings words;
    bool select_active;
    Strings out;
    std::string err;
  };
  const Case kCases[] = {
      {"all keys", {"-l", "K", "ORDERS"}, false, all_lines, ""},
      {"the select list", {"-l", "K", "ORDERS"}, true, {"ORDERS/K3", "ORDERS/K1"}, ""},
      {"a star, select list active", {"-l", "K", "ORDERS", "*"}, true, all_lines, ""},
      {"a star, no select list", {"-l", "K", "ORDERS", "*"}, false, all_lines, ""},
      {"named keys, select list active",
       {"-l", "K", "ORDERS", "K2", "K1"},
       true,
       {"ORDERS/K2", "ORDERS/K1"},
       ""},
      {"a star and a second key",
       {"-l", "K", "ORDERS", "*", "K1"},
       false,
       {"ORDERS/K1"},
       "Error: Unable to read in record '*'\n"},
      {"a missing record",
       {"-l", "K", "ORDERS", "KX", "K2"},
       false,
       {"ORDERS/K2"},
       "Error: Unable to read in record 'KX'\n"},
      {"-k searches the key alone",
       {"-l", "-k", "K", "ORDERS", "KX", "K2"},
       false,
       {"ORDERS/KX", "ORDERS/K2"},
       ""},
      {"-k does not search the record", {"-l", "-k", "two", "ORDERS", "K2"}, false, {}, ""},
      {"the dictionary",
       {"-l", "dict", "DICT", "ORDERS"},
       false,
       ListLines("DICT ORDERS", dict, {"D1", "D2"}),
       ""},
      {"a dictionary key", {"-l", "dict", "DICT", "ORDERS", "D2"}, false, {"DICT ORDERS/D2"}, ""},
  };
  for (const Case& c : kCases) {
    RunOptions options;
    if (c.select_active) options.environment["ZOVIX_SELECT_LIST"] = select;
    const RunOutput r = Trawl(tree, c.words, options);
    EXPECT_EQ(Lines(r.out), c.out) << c.name << "\n" << Show(Lines(r.out));
    EXPECT_EQ(r.err, c.err) << c.name;
    // Warnings leave the status alone; error lines make it 2.
    const bool error = c.err.find("Error: ") != std::string::npos;
    EXPECT_EQ(r.status, error ? 2 : c.out.empty() ? 1 : 0) << c.name;
  }
}

// A hashed file that cannot be opened ends database-file mode at once with
// the host's message naming it, and nothing is searched.
TEST(TargetsEndToEnd, DatabaseFileThatCannotBeOpened) {
  TempTree tree;
  tree.Create("damaged", std::string("ZVX__HS\x01") + std::string(40, '\x07'));
  tree.Symlink("dangling", "nothing");
  tree.Create("walked/hit", "hit\n");
  ASSERT_EQ(mkfifo(tree.Path("walked/fifo").c_str(), 0600), 0);
  tree.Create("hit", "hit\n");
  const RunOutput r = Trawl(tree, {"-l", "hit", "damaged", "hit"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A chain of directories deeper than the nesting limit: every level up to
// 510 is searched and listed, then the command ends at the limit.
TEST(TargetsEndToEnd, DirectoryChainDeeperThanTheNestingLimit) {
  TempTree tree;
  std::string chain = "d";
  for (int level = 2; level <= 520; ++level) chain += "/d";
  tree.Mkdir(chain);
  const RunOutput r = Trawl(tree, {"-l", "-s", "d", "d"});
  const Strings lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 510u) << r.err;
  std::string path = "d";
  for (int level = 2; level <= 510; ++level) path += "/d";
  EXPECT_EQ(lines.back(), path);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The installed-style executable, end to end, on one walk.
TEST(TargetsEndToEnd, ThroughTheExecutable) {
  TempTree tree;
  tree.Create("an/xn/yn", "text\n");
  tree.Create("bn", "text\n");
  RunOptions options;
  options.working_directory = tree.root();
  const RunOutput r = RunExecutable("trawl", {"-l", "-s", "n", "an", "missing", "bn"}, options);
  const Strings expected = {"an", "an/xn", "an/xn/yn", "./bn"};
  EXPECT_EQ(Lines(r.out), expected) << Show(Lines(r.out));
  EXPECT_EQ(r.err,
            "missing: No such file or directory\n"
            "Error: Unable to access file 'missing'\n");
  EXPECT_EQ(r.status, 2);
}

// A walk that meets more hashed files than the descriptor limit allows
// open at once still searches every one: the readers kept open follow the
// limit, and the least recently used is closed before an open would fail.
TEST(TargetsEndToEnd, ManyHashedFilesUnderALowDescriptorLimit) {
  TempTree tree;
  Strings expected;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "h" + std::to_string(100 + i);
    tree.CreateHashedFile("files/" + name, {{"A", "needle"}, {"B", "hay"}, {"C", "needle too"}});
    expected.push_back("files/" + name + "/A");
    expected.push_back("files/" + name + "/C");
  }
  RunOptions options;
  options.working_directory = tree.root();
  const RunOutput r = RunExecutable(
      "/bin/sh", {"-c", "ulimit -n 16 && exec \"$0\" -l -s needle files", BuildProgram("trawl")},
      options);
  Strings got = Lines(r.out);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The lines of a command's standard output.
std::set<std::string> CommandLines(const std::string& command) {
  std::set<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string all;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, got);
  pclose(pipe);
  for (auto& line : Lines(all)) lines.insert(line);
  return lines;
}

// The files "trawl -l -s STRING /usr/include" lists are the files
// "grep -rlF STRING /usr/include" lists, once the known differences are
// taken out: trawl does not load files over 2 MiB (it names them on
// standard error), and it follows a symbolic link to a file met in the walk
// where grep -r passes it over.
TEST(TargetsEndToEnd, SameFilesAsGrepOnUsrInclude) {
  const std::string root = "/usr/include";
  struct stat info;
  if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) GTEST_SKIP() << "no " << root;
  for (const std::string string : {"EPOLLEXCLUSIVE", "pthread_mutex_t", "uint32_t"}) {
    const RunOutput r = RunExecutable("trawl", {"-l", "-s", string, root});
    ASSERT_EQ(r.status, r.err.empty() ? 0 : 2) << string << "\n" << r.err;
    std::set<std::string> trawl_files;
    for (const auto& line : Lines(r.out)) {
      struct stat link;
      if (lstat(line.c_str(), &link) != 0) {
        ADD_FAILURE() << string << ": listed path does not exist: " << line;
        continue;
      }
      if (S_ISLNK(link.st_mode)) continue;
      trawl_files.insert(line);
    }
    std::set<std::string> grep_files =
        CommandLines("LC_ALL=C grep -rlF '" + string + "' " + root + " 2>/dev/null");
    for (auto it = grep_files.begin(); it != grep_files.end();) {
      if (stat(it->c_str(), &info) == 0 && info.st_size > 2'097'152) {
        EXPECT_NE(r.err.find("Error: File '" + *it +
                             "' exceeds the search size limit of 2 MiB (ZOVIX_SIZE_LIMIT sets it)"),
                  std::string::npos)
            << *it;
        it = grep_files.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_FALSE(grep_files.empty()) << string;
    Strings only_trawl, only_grep;
    std::set_difference(trawl_files.begin(), trawl_files.end(), grep_files.begin(),
                        grep_files.end(), std::back_inserter(only_trawl));
    std::set_difference(grep_files.begin(), grep_files.end(), trawl_files.begin(),
                        trawl_files.end(), std::back_inserter(only_grep));
    EXPECT_EQ(only_trawl, Strings{}) << string << ": listed by trawl only";
    EXPECT_EQ(only_grep, Strings{}) << string << ": listed by grep only";
  }
}

// Whether text is printable ASCII, tabs and well-formed UTF-8 without C1
// controls: text the paged report shows as it is, tabs apart.
bool PlainText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || (b >= 0x20 && b < 0x7F)) {
      ++i;
      continue;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
    const size_t n = zovix::Utf8SequenceLength(p, text.size() - i);
    if (n == 0 || zovix::IsUtf8C1Control(p, n)) return false;
    i += n;
  }
  return true;
}

// Display columns of well-formed UTF-8 text.
int64_t Columns(const std::string& text) {
  int64_t columns = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    utf8proc_int32_t code_point = 0;
    const utf8proc_ssize_t n =
        utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &code_point);
    if (n <= 0) return -1;
    columns += utf8proc_charwidth(code_point);
    i += static_cast<size_t>(n);
  }
  return columns;
}

// Beside grep on a small tree of the files that set the two apart: mark
// bytes inside lines, binary files, lines far longer than the report's cut.
// The raw form gives the lines grep -n gives (a mark byte ends no line);
// the files grep calls binary are the ones trawl reports in one line each;
// the paged report shows each long line's hit.
TEST(TargetsEndToEnd, SameHitsAsGrepWithMarkBytesBinaryFilesAndLongLines) {
  TempTree tree;
  const std::string kLong(5000, 'x');
  tree.Create("t/fe.txt",
              "a\xFE"
              "b\nneedle\n");
  tree.Create("t/marks.txt", "x\xFE\xFE needle\xFE\ny\n\xFDneedle again\xFC\n");
  tree.Create("t/long.txt", kLong + "needle" + kLong + "\nshort needle\n" + kLong + "\n");
  tree.Create("t/cr.txt", "needle\r\n\r\nneedle\r\n");
  tree.Create("t/bin/hit.bin", std::string("ELF\0\0needle\0", 12));
  tree.Create("t/bin/late.bin", std::string("needle\n\0", 8));
  tree.Create("t/bin/miss.bin", std::string("\0nothing here\n", 14));
  const std::string root = tree.Path("t");

  const RunOutput raw = RunExecutable("trawl", {"-s", "-r", "needle", root});
  EXPECT_EQ(raw.err, "");
  std::set<std::string> trawl_lines, trawl_binary;
  for (const std::string& line : Lines(raw.out)) {
    const size_t colon = line.find(':');
    const std::string rest = line.substr(colon + 1);
    if (rest == "binary file matches") {
      trawl_binary.insert(line.substr(0, colon));
    } else {
      trawl_lines.insert(line.substr(0, line.find(':', colon + 1)));
    }
  }
  std::set<std::string> grep_lines;
  for (const std::string& line :
       CommandLines("LC_ALL=C grep -rnIF needle " + root + " 2>/dev/null")) {
    const size_t colon = line.find(':');
    grep_lines.insert(line.substr(0, line.find(':', colon + 1)));
  }
  std::set<std::string> grep_binary = CommandLines("LC_ALL=C grep -rlF needle " + root);
  for (const std::string& text_file : CommandLines("LC_ALL=C grep -rlIF needle " + root)) {
    grep_binary.erase(text_file);
  }
  EXPECT_EQ(trawl_lines, grep_lines) << Show(Strings(trawl_lines.begin(), trawl_lines.end()));
  EXPECT_EQ(trawl_binary, grep_binary);
  EXPECT_EQ(trawl_binary, (std::set<std::string>{root + "/bin/hit.bin", root + "/bin/late.bin"}));
  // Only the first 64 KiB are looked at: a NUL past them leaves a text
  // file, its lines reported (grep, reading more at once, may say binary).
  tree.Create("far/far.txt", "needle first\n" + std::string(70'000, 'y') + "\nneedle\n" +
                                 std::string(1, '\0') + "\n");
  EXPECT_EQ(
      RunExecutable("trawl", {"-r", "needle", tree.Path("far/far.txt")}).out,
      tree.Path("far/far.txt") + ":1:needle first\n" + tree.Path("far/far.txt") + ":3:needle\n");

  // The paged report: every hit of a long line is in the part it shows.
  RunOptions options;
  options.environment = {{"COLUMNS", "80"}};
  const RunOutput paged =
      RunExecutable("trawl", {"-s", "-n", "needle", root + "/long.txt"}, options);
  std::string joined;
  for (const std::string& line : Lines(paged.out)) {
    if (line.rfind("0001 ", 0) == 0 || (!joined.empty() && line.rfind("     ", 0) == 0)) {
      joined += line.substr(5);
    } else if (!joined.empty()) {
      break;
    }
  }
  EXPECT_EQ(joined.rfind("(!! Line truncated !!)", 0), 0u) << joined;
  EXPECT_NE(joined.find("needle"), std::string::npos) << joined;
  EXPECT_EQ(joined.size(), std::string("(!! Line truncated !!)").size() + 1024);
}

// The hit lines of the paged report "trawl -s -n STRING /usr/include" are
// the lines "grep -rnaF STRING /usr/include" finds, each with its text shown
// whole (tabs as single spaces, UTF-8 as it is) across pieces that never cut
// a character and never fill more than the width, for strings that hit
// tab-indented lines and UTF-8 text. Left out as in the test above: files
// over 2 MiB and linked files; and lines of more than 1,024 bytes (shown
// cut) or holding bytes the report shows by a substitute.
TEST(TargetsEndToEnd, SameLinesAsGrepOnUsrIncludeWithTabsAndUtf8) {
  const std::string root = "/usr/include";
  struct stat info;
  if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) GTEST_SKIP() << "no " << root;
  constexpr int64_t kWidth = 79;  // COLUMNS=80
  for (const std::string string : {"\xCF\x80", "\xC2\xB2", "\tuint32_t", "\treturn"}) {
    RunOptions options;
    options.environment = {{"COLUMNS", "80"}};
    const RunOutput r = RunExecutable("trawl", {"-s", "-n", string, root}, options);
    ASSERT_EQ(r.status, r.err.empty() ? 0 : 2) << string << "\n" << r.err;
    // Each hit, as path, line number and the text put back from its pieces.
    std::set<std::string> trawl_hits;
    std::string path, text;
    bool linked = false;
    auto flush = [&] {
      if (!text.empty() && !linked) trawl_hits.insert(text);
      text.clear();
    };
    for (const std::string& line : Lines(r.out)) {
      EXPECT_TRUE(PlainText(line) && line.find('\t') == std::string::npos)
          << string << ": a piece holds a tab or a cut character: " << line;
      // A first piece: the line number in four digits or more, a space.
      const size_t digits = line.find_first_not_of("0123456789");
      const bool first_piece = digits != std::string::npos && digits >= 4 && line[digits] == ' ';
      // Line numbers of more than four digits widen their first piece.
      const int64_t wider = first_piece ? static_cast<int64_t>(digits) - 4 : 0;
      if (line.rfind("For record ", 0) != 0) {
        EXPECT_LE(Columns(line), kWidth + wider) << string << ": " << line;
      }
      if (line.rfind("For record ", 0) == 0) {
        flush();
        const size_t in_file = line.find(" in file ");
        path = line.substr(in_file + 9) + "/" + line.substr(11, in_file - 11);
        struct stat link;
        linked = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      } else if (line.rfind("     ", 0) == 0 && !text.empty()) {
        text += line.substr(5);
      } else if (first_piece && line.rfind("0000 ", 0) != 0) {
        flush();
        text = path + ":" + std::to_string(std::stol(line.substr(0, digits))) + ":" +
               line.substr(digits + 1);
      } else {
        flush();  // the heading, a blank line, a key hit
      }
    }
    flush();

    std::set<std::string> grep_hits;
    size_t left_out = 0;
    for (const std::string& line :
         CommandLines("LC_ALL=C grep -rnaFZ -e '" + string + "' " + root + " 2>/dev/null")) {
      const size_t nul = line.find('\0');
      const size_t colon = line.find(':', nul + 1);
      const std::string file = line.substr(0, nul);
      std::string hit = line.substr(colon + 1);
      if (stat(file.c_str(), &info) == 0 && info.st_size > 2'097'152) continue;
      if (hit.size() > 1024 || !PlainText(hit)) {
        ++left_out;
        continue;
      }
      for (char& b : hit) {
        if (b == '\t') b = ' ';
      }
      grep_hits.insert(file + ":" + line.substr(nul + 1, colon - nul - 1) + ":" + hit);
    }
    EXPECT_FALSE(grep_hits.empty()) << string;
    Strings only_trawl, only_grep;
    std::set_difference(trawl_hits.begin(), trawl_hits.end(), grep_hits.begin(), grep_hits.end(),
                        std::back_inserter(only_trawl));
    std::set_difference(grep_hits.begin(), grep_hits.end(), trawl_hits.begin(), trawl_hits.end(),
                        std::back_inserter(only_grep));
    // A line left out above is still in trawl's report, under its substitutes.
    EXPECT_LE(only_trawl.size(), left_out) << string << ": shown by trawl only\n"
                                           << Show(only_trawl);
    EXPECT_EQ(only_grep, Strings{}) << string << ": found by grep only\n" << Show(only_grep);
  }
}

}  // namespace
}  // namespace trawl::testing

namespace trawl::testing {
namespace {

// Command words holding a mark byte are never split into made-up words: a
// path gets one line naming it and the walk goes on, a key gets the missing
// record's line, a search string is refused.
TEST(TargetsEndToEnd, CommandWordsHoldingAMarkByte) {
  TempTree tree;
  tree.Create("a.txt", "needle a\n");
  tree.Create("b.txt", "needle b\n");
  tree.Create("x", "needle x\n");  // what a split word would name
  tree.Create("y", "needle y\n");
  tree.CreateHashedFile("orders", {{"K1", "needle one"}});
  auto refused = [](const std::string& word) {
    return "Error: Unable to access file '" + word + "': its name holds a mark byte\n";
  };
  struct Case {
    const char* name;
    Strings words;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      {"attribute mark in a path",
       {"-r", "needle", "a.txt", "x\xFEy", "b.txt"},
       "a.txt:1:needle a\nb.txt:1:needle b\n",
       refused("x\xFEy"),
       2},
      {"value mark in the first path",
       {"-r", "needle", "x\xFDy", "b.txt"},
       "b.txt:1:needle b\n",
       refused("x\xFDy"),
       2},
      {"sub-value mark under -s",
       {"-r", "-s", "needle", "x\xFCy", "a.txt"},
       "a.txt:1:needle a\n",
       refused("x\xFCy"),
       2},
      {"a key",
       {"-r", "needle", "orders",
        "K\xFE"
        "1",
        "K1"},
       "K1:1:needle one\n",
       "Error: Unable to read in record 'K\xFE"
       "1'\n",
       2},
      {"the search string",
       {"-r",
        "nee\xFE"
        "dle",
        "a.txt"},
       "",
       "Error: Search string 'nee\xFE"
       "dle' holds a mark byte (0xFE, 0xFD or 0xFC) and "
       "cannot be searched for\n",
       2},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.working_directory = tree.root();
    const RunOutput r = RunExecutable("trawl", c.words, options);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// A file whose status gives 0 bytes but that has content, as /proc files
// do, is read to its end.
TEST(TargetsEndToEnd, FileWithoutASizeIsReadToItsEnd) {
  const RunOutput r = RunExecutable("trawl", {"-r", "Linux", "/proc/version"});
  EXPECT_EQ(r.out.rfind("/proc/version:1:Linux", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The host's report of an empty path is the message alone, as perror
// writes it.
TEST(TargetsEndToEnd, EmptyPathReportedAsPerrorDoes) {
  TempTree tree;
  tree.Create("a.txt", "zz\n");
  RunOptions options;
  options.working_directory = tree.root();
  const RunOutput r = RunExecutable("trawl", {"-r", "zz", "", "a.txt"}, options);
  EXPECT_EQ(r.out, "a.txt:1:zz\n");
  EXPECT_EQ(r.err,
            "No such file or directory\nNo such file or directory\n"
            "Error: Unable to access file ''\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace trawl::testing
