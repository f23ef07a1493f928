// DatabaseFiles over real hashed files and directories in a temporary tree.
// An injecting OsCalls stands in only for what the tests cannot make the
// file system do (a listing that fails part way, a permission error while
// running as root) and to see which paths were opened.
#include "host/files/database_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files/reader_cache.h"
#include "host/hashed/hashed_file.h"
#include "tests/support/captured_errors.h"
#include "tests/support/path_at.h"
#include "tests/support/temp_tree.h"

namespace zovix {
namespace {

using trawl::testing::CapturedErrors;
using trawl::testing::PathAt;
using trawl::testing::TempTree;

// Each override either fails on a path the test has set or passes the call to ForwardingOsCalls,
// so everything else runs against the real file system. A test sets the public fields before the
// call that should fail; paths are compared as exact text, so they must be spelled the way
// DatabaseFiles will ask for them.
class WatchedOsCalls : public ForwardingOsCalls {
 public:
  std::string fail_path;                 // Stat and Open of this path fail...
  std::string fail_open_path;            // ...or only Open of this one...
  std::string fail_dir_path;             // ...or OpenDir of this one...
  // Shared by the path failures, which go through Fail(). A listing failure does not use it:
  // ReadDir sets EIO itself.
  int fail_code = EACCES;                // ...with this code
  std::string listing_fails_after_path;  // ReadDir of this directory fails...
  // Counts what ReadDir hands out, so "." and ".." use up part of it when the system returns them.
  int listing_fails_after = 0;           // ...after this many entries
  // Filled by both Open and OpenAt before they decide to fail, so a refused attempt is recorded
  // too.
  std::vector<std::string> opened;       // every path given to Open

  int Stat(const char* path, struct stat* info) override {
    if (path == fail_path) return Fail();
    return ForwardingOsCalls::Stat(path, info);
  }
  int StatAt(int dir_fd, const char* path, struct stat* info, int flags) override {
    // The name arrives relative to a folder descriptor; PathAt joins the two so that one fail_path
    // such as "dir/locked" works for this call and for OpenAt.
    if (PathAt(dir_fd, path) == fail_path) return Fail();
    return ForwardingOsCalls::StatAt(dir_fd, path, info, flags);
  }
  int Open(const char* path, int flags, mode_t mode) override {
    opened.emplace_back(path);
    if (path == fail_path || path == fail_open_path) return Fail();
    return ForwardingOsCalls::Open(path, flags, mode);
  }
  // Directories are opened here: by path, then "." from the held folder
  // for each listing.
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override {
    const std::string full = PathAt(dir_fd, path);
    opened.push_back(full);
    if (full == fail_path || full == fail_open_path) return Fail();
    // Needs O_DIRECTORY in the flags, so only an open that asks for a folder is refused here.
    if ((flags & O_DIRECTORY) != 0 && full == fail_dir_path) return Fail();
    return ForwardingOsCalls::OpenAt(dir_fd, path, flags, mode);
  }
  DIR* OpenDirFd(int fd) override {
    const std::string full = PathAt(fd, ".");
    DIR* dir = ForwardingOsCalls::OpenDirFd(fd);
    // ReadDir is given nothing but the DIR pointer, so the stream of the watched folder has to be
    // remembered here, where its path can still be found from the descriptor.
    if (full == listing_fails_after_path) watched_dir_ = dir;
    return dir;
  }
  struct dirent* ReadDir(DIR* dir) override {
    // The pointer is tested first, so entries of other folders are not counted. With
    // listing_fails_after = 4 the calls that see 0, 1, 2 and 3 are forwarded and the fifth fails.
    // The count is never reset, so the failure happens once per object.
    if (dir == watched_dir_ && entries_read_++ == listing_fails_after) {
      // readdir returns null both at the end of a folder and on an error; errno is the only thing
      // that tells them apart, so it must be set before returning.
      errno = EIO;
      return nullptr;
    }
    return ForwardingOsCalls::ReadDir(dir);
  }

 private:
  // Follows the system call convention of -1 with the reason in errno, which is where the
  // "Permission denied" text in the expected error lines comes from.
  int Fail() {
    errno = fail_code;
    return -1;
  }
  DIR* watched_dir_ = nullptr;
  int entries_read_ = 0;
};

// Every test runs in its own temporary folder, which is the current folder.
class DatabaseFilesTest : public ::testing::Test {
 protected:
  // The current folder belongs to the whole process, so the old one is kept and put back. TearDown
  // runs before the fixture's members are destroyed, so the process has already left the tree when
  // tree_ goes.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(tree_.root());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  // Built on first use, so a test can still fill settings_ before the object is made from it. A
  // test that needs several settings in turn builds its own DatabaseFiles instead, since this one
  // is made only once.
  DatabaseFiles& Files() {
    if (files_ == nullptr) files_ = std::make_unique<DatabaseFiles>(settings_, os_, errors_);
    return *files_;
  }

  // Every key of a list, in order.
  std::vector<std::string> Drain(ListHandle list) {
    // The end is told by ReadNext's return value and not by the key, so an empty key in the middle
    // of a list is collected like the others.
    std::vector<std::string> keys;
    DynArray key;
    while (Files().ReadNext(list, key) != 0) keys.push_back(key.str());
    return keys;
  }
  // Accepts the third outcome as well as success, since both give a usable handle. EXPECT is used
  // because ASSERT returns without a value and cannot stand in a function that returns one.
  std::vector<std::string> KeysOf(std::string_view name) {
    FileHandle file = 0;
    EXPECT_NE(Files().OpenFile("", name, file), kOutcomeFailed) << name;
    return Drain(Files().SelectFile(file));
  }

  void MakeFifo(const std::string& name) { ASSERT_EQ(mkfifo(tree_.Path(name).c_str(), 0600), 0); }
  // bind is what creates the entry in the file system, and the entry stays after the descriptor is
  // closed. A failed ASSERT here leaves only this helper, not the test that called it.
  void MakeSocket(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = tree_.Path(name);
    // Strictly less, to keep room for the final zero: copy does not write one, and it comes from
    // the zero-filled address. A temporary folder with a very long path would stop here.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }

  TempTree tree_;
  DatabaseFilesSettings settings_;
  WatchedOsCalls os_;
  CapturedErrors errors_;

 private:
  std::filesystem::path old_cwd_;
  // Declared last and so destroyed first, while the os_ and errors_ it was built with still exist.
  // Keep it below them.
  std::unique_ptr<DatabaseFiles> files_;
};

// Separates three answers: a hashed file or directory opens, something that is there but is
// neither gives kOutcomeOther with a handle, and a missing, damaged or refused one gives
// kOutcomeFailed with handle 0.
TEST_F(DatabaseFilesTest, OpenFileOutcomes) {
  tree_.CreateHashedFile("orders", {{"K1", "one"}});
  tree_.CreateHashedFile("sub/nested", {{"K1", "one"}});
  tree_.Mkdir("dir");
  tree_.Create("plain", "just text\n");
  tree_.Create("seven", "ZVX__HS");  // the signature without its version byte
  // The length 8 takes the signature together with its version byte. With the signature complete
  // the file counts as a hashed file that is broken, hence kOutcomeFailed, while "seven" is merely
  // some other file.
  tree_.Create("damaged", std::string("ZVX__HS\x01", 8) + "\xff\xff\xff\xff garbage");
  tree_.Create("empty", "");
  MakeFifo("fifo");
  MakeSocket("socket");
  tree_.Mkdir("locked");
  os_.fail_dir_path = "locked";
  tree_.CreateHashedFile("secret", {{"K1", "one"}});
  // Only the open is refused; Stat still answers for this path. The file is therefore seen to
  // exist and fails at the later step.
  os_.fail_open_path = "secret";
  struct Case {
    const char* name;
    int outcome;
  };
  const Case kCases[] = {
      {"orders", kOutcomeOk},     {"./orders", kOutcomeOk},    {"sub/nested", kOutcomeOk},
      {"dir", kOutcomeOk},        {"dir/", kOutcomeOk},        {"missing", kOutcomeFailed},
      {"", kOutcomeFailed},       {"damaged", kOutcomeFailed}, {"locked", kOutcomeFailed},
      {"secret", kOutcomeFailed}, {"plain", kOutcomeOther},    {"seven", kOutcomeOther},
      {"empty", kOutcomeOther},   {"fifo", kOutcomeOther},     {"socket", kOutcomeOther},
  };
  for (const Case& c : kCases) {
    // Starts at a value that is neither 0 nor positive, so the checks below show that OpenFile set
    // the handle itself, on failure as well.
    FileHandle file = -7;
    EXPECT_EQ(Files().OpenFile("", c.name, file), c.outcome) << c.name;
    if (c.outcome == kOutcomeFailed) {
      EXPECT_EQ(file, 0) << c.name;
    } else {
      EXPECT_GT(file, 0) << c.name;
    }
  }
  // Neither the FIFO nor the socket is ever opened.
  for (const std::string& path : os_.opened) {
    // Opening a FIFO for reading normally blocks until a writer comes, so its kind has to be
    // settled from its status before any open. Checking the recorded attempts catches even an open
    // that would have failed.
    EXPECT_TRUE(path.find("fifo") == std::string::npos && path.find("socket") == std::string::npos)
        << path;
  }
  // An open that fails is reported by its outcome alone; no error line is written, not even for
  // the damaged and the refused files.
  EXPECT_TRUE(errors_.lines.empty());
}

// The third outcome's handle behaves as an empty file.
TEST_F(DatabaseFilesTest, NeitherHashedNorDirectoryIsAnEmptyFile) {
  tree_.Create("plain", "K1\n");
  MakeSocket("socket");
  for (const char* name : {"plain", "socket"}) {
    FileHandle file = 0;
    ASSERT_EQ(Files().OpenFile("", name, file), kOutcomeOther) << name;
    EXPECT_TRUE(Drain(Files().SelectFile(file)).empty()) << name;
    // Old content in the record shows that a failed read clears it, so a caller cannot take the
    // previous record for this one.
    DynArray record("stale");
    EXPECT_EQ(Files().ReadRecord(file, "K1", record), kOutcomeFailed) << name;
    EXPECT_EQ(record.view(), "") << name;
  }
}

// A name without "/" is taken from the current folder when it is there,
// else from the first search folder that holds it; a name with "/" is never
// searched for.
TEST_F(DatabaseFilesTest, NameResolution) {
  // Each name is placed to settle one question. "here" is in the current folder and in a, so the
  // current folder must win; "both" is in a and b, so the earlier search folder must win;
  // "sub/deep" exists only under b, so finding it would mean that a name with "/" was searched
  // for.
  tree_.CreateHashedFile("here", {{"K", "current"}});
  tree_.CreateHashedFile("a/here", {{"K", "a"}});
  tree_.CreateHashedFile("a/both", {{"K", "a"}});
  tree_.CreateHashedFile("b/both", {{"K", "b"}});
  tree_.CreateHashedFile("b/only_b", {{"K", "b"}});
  tree_.CreateHashedFile("b/sub/deep", {{"K", "b"}});
  tree_.Mkdir("b/folder");
  tree_.Create("b/folder/entry", "from b\n");
  // The first folder does not exist and must simply be passed over. The other two check that a
  // full path and a relative one with a final "/" both work.
  settings_.file_path = {"missing_folder", tree_.Path("a"), "b/"};
  struct Case {
    const char* name;
    int outcome;
    const char* record;  // of key K
  };
  const Case kCases[] = {
      {"here", kOutcomeOk, "current"}, {"both", kOutcomeOk, "a"},
      {"only_b", kOutcomeOk, "b"},     {"sub/deep", kOutcomeFailed, ""},
      {"nowhere", kOutcomeFailed, ""},
  };
  for (const Case& c : kCases) {
    FileHandle file = 0;
    ASSERT_EQ(Files().OpenFile("", c.name, file), c.outcome) << c.name;
    if (c.outcome != kOutcomeOk) continue;
    DynArray record;
    EXPECT_EQ(Files().ReadRecord(file, "K", record), kOutcomeOk) << c.name;
    EXPECT_EQ(record.view(), c.record) << c.name;
  }
  // A directory is found through the search folders in the same way as a hashed file, and its
  // entries are then read from the place where it was found.
  FileHandle folder = 0;
  ASSERT_EQ(Files().OpenFile("", "folder", folder), kOutcomeOk);
  EXPECT_EQ(Drain(Files().SelectFile(folder)), std::vector<std::string>{"entry"});
}

// The marker can come as the first argument or as a "DICT " prefix on the name. The data file is
// found first, by the usual search, and ".dict" is then looked for in that same folder: "remote"
// is found in far, so far/remote.dict is used.
TEST_F(DatabaseFilesTest, DictionaryIsTheHashedFileBesideTheDataFile) {
  tree_.CreateHashedFile("orders", {{"K", "data"}});
  tree_.CreateHashedFile("orders.dict", {{"K", "dictionary"}});
  tree_.CreateHashedFile("far/remote", {{"K", "data"}});
  tree_.CreateHashedFile("far/remote.dict", {{"K", "remote dictionary"}});
  tree_.CreateHashedFile("lonely", {{"K", "data"}});
  // "lonely" itself is in the current folder, so this dictionary in a search folder must not be
  // paired with it and the open fails.
  tree_.CreateHashedFile("far/lonely.dict", {{"K", "not beside it"}});
  tree_.CreateHashedFile("dirdict", {{"K", "data"}});
  // A directory opens well as a data file but not as a dictionary. This one and the plain text
  // file below both give kOutcomeFailed, not kOutcomeOther.
  tree_.Mkdir("dirdict.dict");
  tree_.CreateHashedFile("plaindict", {{"K", "data"}});
  tree_.Create("plaindict.dict", "K\n");
  settings_.file_path = {"far"};
  struct Case {
    const char* dict;
    const char* name;
    int outcome;
    const char* record;
  };
  const Case kCases[] = {
      {"DICT", "orders", kOutcomeOk, "dictionary"},
      {"", "DICT orders", kOutcomeOk, "dictionary"},
      {"", "orders", kOutcomeOk, "data"},
      {"DICT", "remote", kOutcomeOk, "remote dictionary"},
      {"", "DICT remote", kOutcomeOk, "remote dictionary"},
      {"DICT", "lonely", kOutcomeFailed, ""},
      {"DICT", "missing", kOutcomeFailed, ""},
      {"DICT", "dirdict", kOutcomeFailed, ""},
      {"DICT", "plaindict", kOutcomeFailed, ""},
      {"dict", "orders", kOutcomeOk, "data"},  // only the marker in capitals counts
  };
  for (const Case& c : kCases) {
    const std::string label = std::string(c.dict) + "|" + c.name;
    FileHandle file = 0;
    ASSERT_EQ(Files().OpenFile(c.dict, c.name, file), c.outcome) << label;
    if (c.outcome != kOutcomeOk) continue;
    DynArray record;
    EXPECT_EQ(Files().ReadRecord(file, "K", record), kOutcomeOk) << label;
    EXPECT_EQ(record.view(), c.record) << label;
  }
}

TEST_F(DatabaseFilesTest, HashedFileKeysAndRecords) {
  // Keys such as "*" and "$hidden", and one holding a mark byte, are ordinary keys to a hashed
  // file: they must be listed and read back unchanged, with no special meaning.
  const std::map<std::string, std::string> records = {
      {"K1", "line 1\xFEline 2"},   {"K2", ""},       {"*", "star"},
      {"with\xFDmark", "v1\xFDv2"}, {"$hidden", "x"},
  };
  const std::string path = tree_.CreateHashedFile("orders", records);
  // The keys come once each, in the store's own order.
  std::unique_ptr<hashed::Reader> reader;
  // A second reader on the same file gives the expected order directly from the store. The order
  // is not sorted, so the test cannot write it down beforehand.
  ASSERT_TRUE(hashed::Reader::Open(path, &reader).ok());
  std::vector<std::string> store_order;
  auto cursor = reader->NewKeyCursor();
  for (;;) {
    DynArray key;
    bool done = false;
    ASSERT_TRUE(cursor->Next(&key, &done).ok());
    if (done) break;
    store_order.push_back(key.str());
  }
  EXPECT_EQ(KeysOf("orders"), store_order);
  // Comparing the two lists would not notice a key that both had lost; the number of different
  // keys has to match what was written.
  EXPECT_EQ(std::set<std::string>(store_order.begin(), store_order.end()).size(), records.size());

  FileHandle file = 0;
  ASSERT_EQ(Files().OpenFile("", "orders", file), kOutcomeOk);
  for (const auto& [key, record] : records) {
    DynArray got;
    EXPECT_EQ(Files().ReadRecord(file, key, got), kOutcomeOk) << key;
    EXPECT_EQ(got.view(), record) << key;
  }
  DynArray got("stale");
  EXPECT_EQ(Files().ReadRecord(file, "K3", got), kOutcomeFailed);
  EXPECT_EQ(got.view(), "");
  EXPECT_EQ(Files().ReadRecord(file, "", got), kOutcomeFailed);
  EXPECT_TRUE(errors_.lines.empty());
}

// A record whose bytes are damaged on disk is passed over with one line
// naming the file and the key; the other records still read.
TEST_F(DatabaseFilesTest, DamagedRecordIsTheThirdOutcomeWithOneLine) {
  // A long run of one letter is easy to find in the raw file. The ASSERT below stops the test if
  // the store does not hold it as plain consecutive bytes.
  const std::string payload(200, 'Q');
  const std::string path = tree_.CreateHashedFile("orders", {{"good", "fine"}, {"bad", payload}});
  std::string bytes = trawl::testing::ReadFile(path);
  const size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // One byte in the middle of the 200 changes, so the key and the lengths stay intact and only the
  // content of the record is wrong.
  bytes[at + 100] = 'R';
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is opened below.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  FileHandle file = 0;
  ASSERT_EQ(Files().OpenFile("", "orders", file), kOutcomeOk);
  DynArray record;
  EXPECT_EQ(Files().ReadRecord(file, "bad", record), kOutcomeOther);
  EXPECT_EQ(record.view(), "");
  ASSERT_EQ(errors_.lines.size(), 1u);
  EXPECT_NE(errors_.lines[0].find("'bad'"), std::string::npos) << errors_.lines[0];
  EXPECT_NE(errors_.lines[0].find("orders'"), std::string::npos) << errors_.lines[0];
  EXPECT_EQ(Files().ReadRecord(file, "good", record), kOutcomeOk);
  EXPECT_EQ(record.view(), "fine");
}

// A damaged entry is left out of the key list with one line naming the
// file; the keys around it are still listed.
TEST_F(DatabaseFilesTest, DamagedKeyIsLeftOutOfTheListWithOneLine) {
  const std::string damaged_key = "DAMAGED-KEY-0123456789";
  const std::string path = tree_.CreateHashedFile(
      "orders", {{"K1", "one"}, {"K2", "two"}, {damaged_key, "three"}, {"K4", "four"}});
  std::string bytes = trawl::testing::ReadFile(path);
  const size_t at = bytes.find(damaged_key);
  ASSERT_NE(at, std::string::npos);
  // Turns the Y of "KEY" into an X. The result is still ordinary text, so the entry can only be
  // left out because the damage was detected, not because the key looks odd.
  bytes[at + 10] = 'X';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  std::vector<std::string> keys = KeysOf("orders");
  // The store's own order is not known here, so the keys are sorted before they are compared.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"K1", "K2", "K4"}));
  ASSERT_EQ(errors_.lines.size(), 1u);
  EXPECT_NE(errors_.lines[0].find("orders'"), std::string::npos) << errors_.lines[0];
}

// Bytes from 0x80 up sort after every ASCII byte, in the first eight
// bytes of a name and after them.
TEST_F(DatabaseFilesTest, DirectoryListsEntryNamesInByteOrder) {
  // Comparing bytes as signed characters would put \xC3 before "a". "abcdefghz" and
  // "abcdefgh\xC3\xA9" differ only in the ninth byte, which tests the same rule beyond the first
  // eight. Literals are split after an escape where the next letter, such as the c of "ctl", would
  // otherwise be read as one more hex digit.
  const std::vector<std::string> kSorted = {
      "\x01"
      "ctl",
      " sp",
      "B",
      "_",
      "a",
      "a.b",
      "aa",
      "ab",
      "abcdefghz",
      "abcdefgh\xC3\xA9",
      "a\xC3\xA9",
      "b",
      "ba",
      "pipe",
      "sub",
      "z\xC3\xA9",
      "\xC3\xA9"};
  // Files are created in reverse, so a listing in order of creation would not pass. "pipe" and
  // "sub" are skipped because they are made below as a FIFO and a folder; both are listed like
  // files.
  for (auto name = kSorted.rbegin(); name != kSorted.rend(); ++name) {
    if (*name != "pipe" && *name != "sub") tree_.Create("dir/" + *name, "x");
  }
  tree_.Mkdir("dir/sub");
  MakeFifo("dir/pipe");
  EXPECT_EQ(KeysOf("dir"), kSorted);
  tree_.Mkdir("empty");
  EXPECT_TRUE(KeysOf("empty").empty());
  EXPECT_TRUE(errors_.lines.empty());
}

TEST_F(DatabaseFilesTest, DirectoryOfManyEntriesListsEachOnce) {
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    expected.push_back("entry" + std::to_string(i));
    tree_.Create("big/" + expected.back(), "");
  }
  // Sorted as text, not by number: "entry10" comes before "entry2". Comparing whole lists then
  // shows that none of the 3000 names is lost or repeated.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(KeysOf("big"), expected);
}

// A name holding a mark byte cannot travel as one key: it is left out, and
// said so, never silently.
TEST_F(DatabaseFilesTest, NameHoldingAMarkIsLeftOutWithALine) {
  tree_.Create("dir/plain", "");
  tree_.Create(
      "dir/a\xFE"
      "b",
      "");
  tree_.Create("dir/c\xFC", "");
  EXPECT_EQ(KeysOf("dir"), std::vector<std::string>{"plain"});
  ASSERT_EQ(errors_.lines.size(), 2u);
  // The two lines are joined because the order in which the names are met depends on the file
  // system; each name only has to appear in one of them.
  std::string both = errors_.lines[0] + "\n" + errors_.lines[1];
  EXPECT_NE(both.find("'a\xFE"
                      "b'"),
            std::string::npos)
      << both;
  EXPECT_NE(both.find("'c\xFC'"), std::string::npos) << both;
}

TEST_F(DatabaseFilesTest, ListingThatFailsPartWayKeepsWhatWasRead) {
  for (const char* name : {"a", "b", "c", "d", "e"}) tree_.Create(std::string("dir/") + name, "");
  os_.listing_fails_after_path = "dir";
  os_.listing_fails_after = 4;  // "." and ".." may be among them
  const std::vector<std::string> keys = KeysOf("dir");
  // Four entries are read before the failure. If "." and ".." are among them two keys remain, if
  // not all four do; five would mean the failure was not noticed.
  EXPECT_GE(keys.size(), 2u);
  EXPECT_LT(keys.size(), 5u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  ASSERT_EQ(errors_.lines.size(), 1u);
  EXPECT_NE(errors_.lines[0].find("'dir'"), std::string::npos) << errors_.lines[0];
  // This is the system's text for the EIO set in ReadDir, so the real cause must reach the error
  // line.
  EXPECT_NE(errors_.lines[0].find("Input/output error"), std::string::npos) << errors_.lines[0];
}

// Each line feed becomes \xFE, the last one included, so "a\nb\n" ends in a mark. Nothing else is
// changed: a carriage return stays, and marks already in the file pass through as they are.
TEST_F(DatabaseFilesTest, DirectoryRecordIsTheFileWithLineFeedsAsMarks) {
  tree_.Create("dir/lines", "a\nb\n");
  tree_.Create("dir/crlf", "a\r\nb");
  tree_.Create("dir/marks", "x\xFDy\xFEz");
  tree_.Create("dir/empty", "");
  // A record of 300001 bytes must come back whole, with the line feed at its very end still
  // converted.
  tree_.Create("dir/big", std::string(300000, 'z') + "\n");
  tree_.Create("outside", "secret\n");
  tree_.Create("dir/sub/inner", "inner\n");
  // A link is followed to the regular file it points to, even outside the folder. A key with "/"
  // is refused although "sub/inner" and "../outside" exist: a key names one entry of this folder.
  tree_.Symlink("dir/link", tree_.Path("outside"));
  MakeFifo("dir/pipe");
  tree_.Create("dir/locked", "x");
  // Makes both the status call and the open of this entry fail with EACCES, which permissions
  // alone would not do when the tests run as root.
  os_.fail_path = "dir/locked";
  struct Case {
    const char* key;
    int outcome;
    std::string record;
  };
  const Case kCases[] = {
      {"lines", kOutcomeOk,
       "a\xFE"
       "b\xFE"},
      {"crlf", kOutcomeOk,
       "a\r\xFE"
       "b"},
      {"marks", kOutcomeOk, "x\xFDy\xFEz"},
      {"empty", kOutcomeOk, ""},
      {"big", kOutcomeOk, std::string(300000, 'z') + "\xFE"},
      {"link", kOutcomeOk, "secret\xFE"},
      {"missing", kOutcomeFailed, ""},
      {"sub", kOutcomeFailed, ""},
      {"pipe", kOutcomeFailed, ""},
      {"sub/inner", kOutcomeFailed, ""},
      {"../outside", kOutcomeFailed, ""},
      {"..", kOutcomeFailed, ""},
      {".", kOutcomeFailed, ""},
      {"", kOutcomeFailed, ""},
      {"locked", kOutcomeOther, ""},
  };
  FileHandle dir = 0;
  ASSERT_EQ(Files().OpenFile("", "dir", dir), kOutcomeOk);
  for (const Case& c : kCases) {
    DynArray record("stale");
    EXPECT_EQ(Files().ReadRecord(dir, c.key, record), c.outcome) << c.key;
    EXPECT_EQ(record.view(), c.record) << c.key;
  }
  // Only "locked" is worth a line: it exists but cannot be read.
  ASSERT_EQ(errors_.lines.size(), 1u);
  EXPECT_NE(errors_.lines[0].find("'locked'"), std::string::npos) << errors_.lines[0];
  EXPECT_NE(errors_.lines[0].find("Permission denied"), std::string::npos) << errors_.lines[0];
  // Reading "pipe" as a record must fail from its status alone; an open could wait for a writer
  // that never comes.
  for (const std::string& path : os_.opened) {
    EXPECT_EQ(path.find("pipe"), std::string::npos) << path;
  }
}

TEST_F(DatabaseFilesTest, SelectValuesListsTheAttributes) {
  struct Case {
    const char* name;
    std::string values;
    std::vector<std::string> keys;
  };
  // Only \xFE separates keys. Two in a row enclose an empty key, so "A", \xFE, \xFE, "B" is three
  // keys, while \xFD and \xFC stay inside a key.
  const Case kCases[] = {
      {"one", "K1", {"K1"}},
      {"in order", "K2\xFEK1\xFE*", {"K2", "K1", "*"}},
      {"empty attribute kept",
       "A\xFE\xFE"
       "B",
       {"A", "", "B"}},
      {"values stay inside a key",
       "a\xFD"
       "b\xFC"
       "c\xFEz",
       {"a\xFD"
        "b\xFC"
        "c",
        "z"}},
      {"nothing", "", {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Drain(Files().SelectValues(c.values)), c.keys) << c.name;
  }
}

TEST_F(DatabaseFilesTest, SelectListFromItsFile) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file is written
    std::string content;
    bool active;
    std::vector<std::string> keys;
    size_t error_lines;
  };
  // A line feed ends a key and does not begin another: "a\n\nb\n\n" has four of them and gives the
  // four keys a, empty, b, empty. Unlike in SelectValues, \xFE does not split a key here but is
  // kept as part of it.
  const Case kCases[] = {
      {"final line feed adds no key", "list", "K1\nK2\n", true, {"K1", "K2"}, 0},
      {"last key without line feed", "list", "K1\nK2", true, {"K1", "K2"}, 0},
      {"empty lines are empty keys", "list", "a\n\nb\n\n", true, {"a", "", "b", ""}, 0},
      {"one empty line", "list", "\n", true, {""}, 0},
      {"empty file: active, no keys", "list", "", true, {}, 0},
      {"bytes kept", "list", "k\r\n\xFE\n", true, {"k\r", "\xFE"}, 0},
      {"missing file", nullptr, "", false, {}, 1},
  };
  for (const Case& c : kCases) {
    // A new tree for each case, so the "missing file" case cannot find the list written by an
    // earlier one.
    TempTree lists;
    settings_.select_list_path = lists.Path("list");
    if (c.file != nullptr) lists.Create(c.file, c.content);
    CapturedErrors errors;
    DatabaseFiles files(settings_, os_, errors);
    EXPECT_EQ(files.SelectListActive(), c.active) << c.name;
    // SelectDefault must start from the first key each time, not go on where the last list ended.
    // Errors are counted after both rounds, so a missing file gives one line in all, not one for
    // each use.
    for (int round = 0; round < 2; ++round) {  // the same keys every time
      std::vector<std::string> keys;
      DynArray key;
      const ListHandle list = files.SelectDefault();
      while (files.ReadNext(list, key) != 0) keys.push_back(key.str());
      EXPECT_EQ(keys, c.keys) << c.name;
    }
    EXPECT_EQ(errors.lines.size(), c.error_lines) << c.name;
  }
}

TEST_F(DatabaseFilesTest, UnreadableOrAbsentSelectList) {
  tree_.Mkdir("folder");
  tree_.Create("locked", "K1\n");
  // The setting below holds the full path, so the path to fail is given in full as well; the
  // relative name would not match.
  os_.fail_path = tree_.Path("locked");
  struct Case {
    const char* name;
    std::string path;
    const char* message;  // nullptr: no line at all
  };
  // A list that was never asked for is silent, while one that was named but cannot be read gives
  // one line with its path and the system's reason. In all four cases the list is inactive.
  const Case kCases[] = {
      {"not set", "", nullptr},
      {"a folder", tree_.Path("folder"), "Is a directory"},
      {"no permission", tree_.Path("locked"), "Permission denied"},
      {"missing", tree_.Path("missing"), "No such file or directory"},
  };
  for (const Case& c : kCases) {
    settings_.select_list_path = c.path;
    CapturedErrors errors;
    DatabaseFiles files(settings_, os_, errors);
    EXPECT_FALSE(files.SelectListActive()) << c.name;
    DynArray key;
    // An inactive list can still be selected and read; it just ends at once, so callers need no
    // special case.
    EXPECT_EQ(files.ReadNext(files.SelectDefault(), key), 0) << c.name;
    if (c.message == nullptr) {
      EXPECT_TRUE(errors.lines.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(errors.lines.size(), 1u) << c.name;
    EXPECT_NE(errors.lines[0].find(c.path), std::string::npos) << errors.lines[0];
    EXPECT_NE(errors.lines[0].find(c.message), std::string::npos) << errors.lines[0];
  }
}

TEST_F(DatabaseFilesTest, SelectListFromAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string keys = "P1\nP2\n";
  // With no reader yet, these six bytes have to wait in the pipe's buffer, which is far larger, so
  // the write does not block.
  ASSERT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  // The reader sees the end of the data only when no write end is left open; without this the read
  // below would wait forever.
  close(fds[1]);
  settings_.select_list_path = "/dev/fd/" + std::to_string(fds[0]);
  // What is read from a pipe is gone and cannot be read again, so asking whether the list is
  // active must not lose the keys that are drained next.
  EXPECT_TRUE(Files().SelectListActive());
  EXPECT_EQ(Drain(Files().SelectDefault()), (std::vector<std::string>{"P1", "P2"}));
  // The path names this very descriptor, so it can be closed only after the list has been read.
  close(fds[0]);
}

// The command never closes a file: a walk over many hashed files must not
// hold a descriptor for each, and a list in progress must survive it.
TEST_F(DatabaseFilesTest, ManyOpenHashedFilesKeepWorking) {
  // Well above 32, the most readers the cache keeps, so many of these files must be closed and
  // opened again during the test.
  constexpr int kFiles = 80;
  for (int i = 0; i < kFiles; ++i) {
    const std::string n = std::to_string(i);
    tree_.CreateHashedFile("h" + n, {{"K", "record " + n}, {"L", "x"}, {"M", "y"}});
  }
  auto open_descriptors = [] {
    // The iteration itself holds a descriptor on the folder it lists. It is counted in both
    // measurements and so cancels out in the difference.
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  std::vector<FileHandle> handles(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(Files().OpenFile("", "h" + std::to_string(i), handles[i]), kOutcomeOk);
  }
  // This list is left after one key while 160 reads go through all the files; it must then go on
  // and give the remaining two keys without loss or repetition.
  const ListHandle first = Files().SelectFile(handles[0]);
  DynArray key;
  ASSERT_NE(Files().ReadNext(first, key), 0);
  std::vector<std::string> first_keys = {key.str()};
  // The second round comes back to files whose readers were closed in the first, so it tests
  // reopening and not just opening.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      DynArray record;
      ASSERT_EQ(Files().ReadRecord(handles[i], "K", record), kOutcomeOk) << i;
      EXPECT_EQ(record.view(), "record " + std::to_string(i));
    }
  }
  // Room for 32 readers and a few descriptors more. Holding one for each of the 80 files would go
  // past it.
  EXPECT_LT(open_descriptors() - before, 40);
  while (Files().ReadNext(first, key) != 0) first_keys.push_back(key.str());
  std::sort(first_keys.begin(), first_keys.end());
  EXPECT_EQ(first_keys, (std::vector<std::string>{"K", "L", "M"}));
  EXPECT_TRUE(errors_.lines.empty());
  // A file whose reader the cache closed (h1; h0's stays open for its
  // list) is opened again by its name when it is next read: another file
  // renamed into its place since is not read as it, but refused with one
  // line.
  tree_.CreateHashedFile("impostor", {{"K", "not h1's"}});
  // Renaming puts a different file under the name h1, while handles[1] still stands for the one
  // opened at first.
  ASSERT_EQ(std::rename(tree_.Path("impostor").c_str(), tree_.Path("h1").c_str()), 0);
  DynArray record;
  EXPECT_NE(Files().ReadRecord(handles[1], "K", record), kOutcomeOk);
  EXPECT_NE(record.view(), "not h1's");
  ASSERT_EQ(errors_.lines.size(), 1u);
  EXPECT_EQ(errors_.lines[0],
            "Error: Unable to reopen file 'h1': another file has taken its place");
}

// What a search sees of one key: the key, the read's outcome, the record.
struct Step {
  std::string key;
  int outcome;
  std::string record;
  // Lets two whole runs be compared as vectors; a difference in key, outcome or record at one
  // position makes them unequal.
  bool operator==(const Step&) const = default;
};

// Records in place give exactly the keys, outcomes, records and error lines
// of ReadNext then ReadRecord, for every kind of key list.
TEST_F(DatabaseFilesTest, RecordsInPlaceMatchKeysThenReads) {
  std::map<std::string, std::string> records;
  for (int i = 0; i < 300; ++i) {
    // K1 to K299 have as many bytes as their number, except that every fiftieth, from K0 on, is
    // long: K0 has 4000 and K250 has 4250. Short and long records are thus both read in place.
    records["K" + std::to_string(i)] =
        std::string(i % 50 == 0 ? 4000 + static_cast<size_t>(i) : static_cast<size_t>(i), 'r');
  }
  records["inline damaged"] = std::string(300, 'I');
  records["large damaged"] = std::string(5000, 'L');
  const std::string path = tree_.CreateHashedFile("orders", records);
  std::string bytes = trawl::testing::ReadFile(path);
  for (const char* key : {"inline damaged", "large damaged"}) {
    const size_t at = bytes.find(records[key]);
    ASSERT_NE(at, std::string::npos);
    // Each damaged record is filled with a letter of its own, so the search finds the right one.
    // Only a byte of its content changes, and its key can still be listed.
    bytes[at + 7] = '!';
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  tree_.Create("folder/one", "a\nb\n");
  tree_.Create("folder/two", "");
  // Mixes good keys with an absent and a damaged one, so the failed and the third outcome also
  // occur in the middle of a list.
  tree_.Create("keys.txt", "K7\nnone\nlarge damaged\nK0\n");
  settings_.select_list_path = tree_.Path("keys.txt");

  struct Case {
    const char* name;
    const char* file;
    // Takes the DatabaseFiles as an argument because each run makes its own, and a list handle has
    // meaning only for the object that gave it.
    std::function<ListHandle(DatabaseFiles&, FileHandle)> list;
  };
  const Case kCases[] = {
      {"whole hashed file", "orders",
       [](DatabaseFiles& f, FileHandle h) { return f.SelectFile(h); }},
      {"named keys", "orders",
       [](DatabaseFiles& f, FileHandle) {
         // K1 is named twice and must be read twice, the second time after a missing, a damaged
         // and a long record have gone before it.
         return f.SelectValues(
             "K1\xFE"
             "absent\xFE"
             "inline damaged\xFE"
             "K250\xFE"
             "K1");
       }},
      {"select list", "orders", [](DatabaseFiles& f, FileHandle) { return f.SelectDefault(); }},
      {"directory", "folder", [](DatabaseFiles& f, FileHandle h) { return f.SelectFile(h); }},
      {"directory, named entries", "folder",
       [](DatabaseFiles& f, FileHandle) {
         return f.SelectValues(
             "two\xFE"
             "three\xFE"
             "one");
       }},
  };
  for (const Case& c : kCases) {
    // Runs one case from the start with fresh files and a fresh error log, so neither open readers
    // nor lines from the first way of reading can affect the second.
    auto run = [&](bool in_place, std::vector<std::string>* lines) {
      CapturedErrors errors;
      DatabaseFiles files(settings_, os_, errors);
      FileHandle file = 0;
      EXPECT_EQ(files.OpenFile("", c.file, file), kOutcomeOk) << c.name;
      const ListHandle list = c.list(files, file);
      std::vector<Step> steps;
      DynArray key;
      if (in_place) {
        std::string_view record;
        int outcome = -1;
        while (files.ReadNextRecord(list, file, key, record, outcome) != 0) {
          // The view does not own its bytes, so they are copied into the step before the next call
          // is made.
          steps.push_back({key.str(), outcome, std::string(record)});
        }
      } else {
        DynArray record;
        while (files.ReadNext(list, key) != 0) {
          const int outcome = files.ReadRecord(file, key.view(), record);
          steps.push_back({key.str(), outcome, record.str()});
        }
      }
      *lines = errors.lines;
      return steps;
    };
    std::vector<std::string> lines_copied, lines_in_place;
    const std::vector<Step> copied = run(false, &lines_copied);
    const std::vector<Step> in_place = run(true, &lines_in_place);
    // Two empty runs would be equal and prove nothing, so each case must give at least one step.
    EXPECT_FALSE(copied.empty()) << c.name;
    EXPECT_TRUE(in_place == copied) << c.name;
    EXPECT_EQ(lines_in_place, lines_copied) << c.name;
  }
}

TEST(ReaderCache, CapacityFollowsTheDescriptorLimit) {
  struct Case {
    const char* name;
    unsigned long long limit;
    size_t capacity;
  };
  // The result stays between 1 and 32: even a limit of 3 leaves one reader, since nothing could be
  // read without it, and beyond the upper bound a larger limit adds nothing. The last limit does
  // not fit in 32 bits and must not be cut short on the way.
  const Case kCases[] = {
      {"no room at all", 3, 1}, {"just the reserved ones", 10, 1}, {"ulimit -n 16", 16, 4},
      {"ulimit -n 40", 40, 16}, {"the usual 1024", 1024, 32},      {"a huge limit", 1ull << 40, 32},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ReaderCache::CapacityForLimit(c.limit), c.capacity) << c.name;
  }
}

// The limit is asked through the run's calls; one that cannot be read
// leaves the most readers.
TEST(ReaderCache, CapacityIsTakenFromTheLimitTheCallsReport) {
  class Limited : public ForwardingOsCalls {
   public:
    explicit Limited(int result) : result_(result) {}
    int ResourceLimit(int resource, struct rlimit* limit) override {
      // Any other resource is refused too, so the capacity can only come out right if it was the
      // descriptor limit that was asked for.
      if (resource != RLIMIT_NOFILE || result_ != 0) return -1;
      limit->rlim_cur = 16;
      limit->rlim_max = 16;
      return 0;
    }

   private:
    int result_;
  };
  Limited sixteen(0), unknown(-1);
  // Compared with the calculation itself, which the table above fixes at 4 for a limit of 16; this
  // test only checks that the reported limit is what goes into it.
  EXPECT_EQ(ReaderCache(sixteen).capacity(), ReaderCache::CapacityForLimit(16));
  EXPECT_EQ(ReaderCache(unknown).capacity(), ReaderCache::kMaxOpenReaders);
}

// A hashed file whose reader the cache closed is opened again only if it is
// still the file that was opened: one renamed into its place meanwhile is
// one error line, never read under the first file's name.
TEST(DatabaseFilesReopen, OnlyTheFileThatWasOpened) {
  class OneReader : public ForwardingOsCalls {
   public:
    int ResourceLimit(int resource, struct rlimit* limit) override {
      if (resource != RLIMIT_NOFILE) return ForwardingOsCalls::ResourceLimit(resource, limit);
      // By the capacity table a limit of 10 gives one reader, so using either of two files closes
      // the other and the test knows exactly when a reopen happens.
      limit->rlim_cur = limit->rlim_max = 10;  // room for one reader
      return 0;
    }
  } os;
  TempTree tree;
  const std::string a = tree.CreateHashedFile("A", {{"K", "from A"}});
  const std::string b = tree.CreateHashedFile("B", {{"K", "from B"}});
  const std::string other = tree.CreateHashedFile("other", {{"K", "from other"}});
  CapturedErrors errors;
  DatabaseFiles files(DatabaseFilesSettings{}, os, errors);
  FileHandle fa = 0, fb = 0;
  ASSERT_EQ(files.OpenFile("", a, fa), kOutcomeOk);
  ASSERT_EQ(files.OpenFile("", b, fb), kOutcomeOk);  // A's reader is closed for B's
  DynArray record;
  ASSERT_EQ(files.ReadRecord(fa, "K", record), kOutcomeOk);  // reopened: the same file
  EXPECT_EQ(record.view(), "from A");
  // This read also takes the only place away from A. Without it A's reader would still be open,
  // and the read after the rename would not have to go back to the name.
  ASSERT_EQ(files.ReadRecord(fb, "K", record), kOutcomeOk);
  EXPECT_EQ(record.view(), "from B");
  ASSERT_EQ(std::rename(other.c_str(), a.c_str()), 0);
  // The handle stays known but its file can no longer be reached, which is the third outcome, with
  // an empty record, and not the one for a missing key.
  EXPECT_EQ(files.ReadRecord(fa, "K", record), kOutcomeOther);
  EXPECT_EQ(record.view(), "");
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_EQ(errors.lines[0],
            "Error: Unable to reopen file '" + a + "': another file has taken its place");
}

TEST_F(DatabaseFilesTest, UnknownHandlesGiveNothing) {
  // Handle 0 is what a failed OpenFile gives. SelectFile turns it into list 0, which ends at once,
  // so a failed open carried on without a check leads to no keys and not to some other file's.
  DynArray key("stale");
  EXPECT_EQ(Files().ReadNext(0, key), 0);
  EXPECT_EQ(Files().ReadNext(99, key), 0);
  EXPECT_EQ(Files().SelectFile(0), 0);
  EXPECT_EQ(Files().ReadRecord(42, "K", key), kOutcomeFailed);
}

}  // namespace
}  // namespace zovix
