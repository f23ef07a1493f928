// Trees and files a user did not make, through the real executable: the
// command must finish, report clearly, and never hang or crash.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/command_runner.h"
#include "tests/support/fifo_swap.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

RunOutput Trawl(const TempTree& tree, const std::vector<std::string>& args,
                const std::string& input = "") {
  RunOptions options;
  options.working_directory = tree.root();
  options.input = input;
  return RunExecutable("trawl", args, options);
}

TEST(BadInput, BinaryContentIsSearchedAndShownSafely) {
  TempTree tree;
  tree.Create("t/zeros.bin", std::string(1 << 20, '\0'));
  tree.Create("t/marks.bin",
              std::string("\xfe\xfd\xfc", 3) + "needle" + std::string("\xfc\xfd", 2));
  tree.Create("t/nul.bin", std::string("\0\0needle\0\x1b[31m", 14));
  RunOutput r = Trawl(tree, {"-s", "-r", "needle", "t"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Only a line feed ends a line of a file: the attribute mark before the
  // hit is text of line 1, shown as "." as every non-printable byte is. A
  // file with a NUL in its first block is binary: one line says it holds
  // the string, and none of its bytes reach the terminal.
  EXPECT_EQ(r.out, "t/marks.bin:1:...needle..\nt/nul.bin:binary file matches\n");
}

TEST(BadInput, TwoMebibyteLineWithoutLineFeed) {
  TempTree tree;
  std::string line(2 * 1024 * 1024 - 6, 'x');
  line += "needle";
  tree.Create("long.txt", line);
  RunOutput paged = Trawl(tree, {"-n", "needle", "long.txt"});
  EXPECT_EQ(paged.status, 0);
  // The hit lies past the first 1,024 bytes: the report shows the marker
  // and the part of the line that holds the hit.
  EXPECT_NE(paged.out.find("0001 (!! Line truncated !!)xxx"), std::string::npos);
  EXPECT_NE(paged.out.find("needle"), std::string::npos) << paged.out;
  RunOutput raw = Trawl(tree, {"-r", "needle", "long.txt"});
  EXPECT_EQ(raw.out, "long.txt:1:" + line + "\n");
}

// big/f0 ... big/f99999, each holding "hay" but f73123, which holds the
// needle. The hay files are links to a few files (a file takes 65,000
// links at most): a hundred thousand names cost the walk what a hundred
// thousand files do, and far less to make.
void MakeHundredThousandFiles(const std::string& root) {
  constexpr int kLinksPerFile = 50000;
  const std::string big = root + "/big";
  if (mkdir(big.c_str(), 0777) != 0) throw std::runtime_error("cannot make " + big);
  const int dir = open(big.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string source;
  for (int i = 0; i < 100000; ++i) {
    const std::string name = "f" + std::to_string(i);
    const bool needle = i == 73123;
    if (!needle && i % kLinksPerFile != 0) {
      if (linkat(dir, source.c_str(), dir, name.c_str(), 0) != 0) {
        throw std::runtime_error("cannot link " + name);
      }
      continue;
    }
    const std::string_view content = needle ? "needle\n" : "hay\n";
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && write(fd, content.data(), content.size()) ==
                                   static_cast<ssize_t>(content.size());
    if (fd >= 0) close(fd);
    if (!ok) throw std::runtime_error("cannot write " + name);
    if (!needle) source = name;
  }
  close(dir);
}

TEST(BadInput, HundredThousandFilesInOneDirectory) {
  // Made once and kept in the build tree: making it took most of the test.
  RunOptions options;
  options.working_directory = KeptTree("hundred-thousand-files-1", MakeHundredThousandFiles);
  RunOutput r = RunExecutable("trawl", {"-s", "-l", "needle", "big"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "big/f73123\n");
}

// A chain of directories d/d/d/... with a file "hit" holding the string at
// the bottom. The command-line word is level 1, so the file sits at level
// depth + 1.
std::string MakeChain(TempTree& tree, int depth) {
  std::string path;
  for (int i = 0; i < depth; ++i) path += i == 0 ? "d" : "/d";
  tree.Create(path + "/hit", "needle\n");
  return path;
}

TEST(BadInput, DeepChainWithinTheNestingLimitIsSearched) {
  TempTree tree;
  const std::string dir = MakeChain(tree, 500);
  RunOutput r = Trawl(tree, {"-s", "-l", "needle", "d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dir + "/hit\n");
}

// The walk holds the folders of only a few levels open at once, and opens
// the others again as it comes back to them: a chain 505 folders deep, with
// a file at every level, is searched whole under a limit of 30 descriptors.
TEST(BadInput, DeepChainUnderALowDescriptorLimitIsSearchedWhole) {
  TempTree tree;
  std::string path = "d";
  for (int i = 0; i < 505; ++i) {
    tree.Create(path + "/f", "needle\n");
    path += "/d";
  }
  RunOptions options;
  options.working_directory = tree.root();
  const std::string script = "ulimit -n 30 && exec '" + BuildProgram("trawl") + "' -s -l needle d";
  const RunOutput r = RunExecutable("/bin/bash", {"-c", script}, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(CountLines(r.out), 505) << r.out.substr(0, 300);
  EXPECT_EQ(r.status, 0);
}

// A folder the walk let go and takes back may have a path longer than the
// system opens whole (4,096 bytes): 40 levels of 200-byte names, with a file
// after each folder's sub-folder, so every level is taken back on the way
// up. One thread lets folders go; its output is that of 15.
TEST(BadInput, FoldersTakenBackPastTheLongestPathAreSearched) {
  TempTree tree;
  tree.Mkdir("d");
  // Made a level at a time from the folder above, as no path this long
  // can be opened whole.
  const std::string name(200, 'n');
  int folder = open(tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
    const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    ASSERT_GE(inner, 0);
    folder = inner;
    const int file = openat(folder, "z", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "needle\n", 7), 7);
    close(file);
  }
  close(folder);
  RunOptions options;
  options.working_directory = tree.root();
  std::string outputs[2];
  for (const int threads : {1, 15}) {
    options.environment["ZOVIX_THREADS"] = std::to_string(threads);
    const RunOutput r = RunExecutable(BuildProgram("trawl"), {"-s", "-l", "needle", "d"}, options);
    // The paths are long: the counts say enough.
    EXPECT_EQ(CountLines(r.err), 0) << threads;
    EXPECT_EQ(CountLines(r.out), 40) << threads;
    EXPECT_EQ(r.status, 0) << threads;
    outputs[threads == 1 ? 0 : 1] = r.out;
  }
  EXPECT_TRUE(outputs[0] == outputs[1]);
  // Taken down from the innermost level, which no whole path reaches.
  std::vector<int> levels = {open(tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (int i = 0; i < 40 && levels.back() >= 0; ++i) {
    levels.push_back(openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  for (size_t i = levels.size() - 1; i > 0; --i) {
    unlinkat(levels[i], "z", 0);
    close(levels[i]);
    unlinkat(levels[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  close(levels[0]);
}

TEST(BadInput, ChainPastTheNestingLimitEndsWithOneLine) {
  TempTree tree;
  MakeChain(tree, 700);
  tree.Create("d/a-needle", "");  // listed before the chain, so found first
  RunOutput r = Trawl(tree, {"-s", "-l", "needle", "d"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(CountLines(r.err), 1) << r.err;
  // What was found before the limit was reached has been printed.
  EXPECT_NE(r.out.find("d/a-needle\n"), std::string::npos);
}

TEST(BadInput, OddNamesAreFoundAndPrintedAsTheyAre) {
  TempTree tree;
  const std::vector<std::string> names = {"with space.txt", "new\nline.txt", "ctl\x01.txt",
                                          "bad\xff\xc0.txt", "per%s%n.txt"};
  for (const auto& name : names) tree.Create("t/" + name, "needle\n");
  RunOutput r = Trawl(tree, {"-s", "-l", "needle", "t"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const auto& name : names) {
    EXPECT_NE(r.out.find("t/" + name + "\n"), std::string::npos) << name;
  }
}

TEST(BadInput, NameWithAMarkByteIsReportedNotMisread) {
  TempTree tree;
  tree.Create("t/a.txt", "needle\n");
  tree.Create(std::string("t/mark\xfe"
                          "name.txt"),
              "needle\n");
  tree.Create("t/z.txt", "needle\n");
  RunOutput r = Trawl(tree, {"-s", "-l", "needle", "t"});
  EXPECT_EQ(r.status, 2);
  // The files around it are still found, and the odd name is named on the
  // error stream rather than being split into two made-up paths.
  EXPECT_NE(r.out.find("t/a.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("t/z.txt\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("name.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("mark"), std::string::npos) << r.err;
}

TEST(BadInput, FifoAndSocketInAWalkedTreeNeverBlock) {
  TempTree tree;
  tree.Create("t/a.txt", "needle\n");
  ASSERT_EQ(mkfifo(tree.Path("t/fifo").c_str(), 0600), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = tree.Path("t/sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  RunOutput r = Trawl(tree, {"-s", "-l", "needle", "t"});
  close(fd);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("t/a.txt\n"), std::string::npos);
  EXPECT_NE(r.err.find("Error: Unknown file type for file 't/fifo'"), std::string::npos) << r.err;
}

// A hashed file swapped for a FIFO after the command has classified it is
// not waited on when the store opens it: one line, and the run ends.
TEST(BadInput, AHashedFileSwappedForAFifoIsNeverWaitedOn) {
  TempTree tree;
  const std::string path = tree.CreateHashedFile("F", {{"k", "a needle"}});
  RunOptions options = WithEnv({{"ZOVIX_THREADS", "1"}});
  FifoSwap counting(path, "", 0);
  options.os = &counting;
  ASSERT_EQ(RunTrawl({"needle", path}, options).status, 0);
  // The last open of the file is the store's.
  ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  FifoSwap swap(path, tree.Path("fifo"), counting.opens());
  options.os = &swap;
  FifoWatchdog watchdog(path);
  const RunOutput r = RunTrawl({"needle", path}, options);
  EXPECT_FALSE(watchdog.Finish()) << "the store's open waited on the FIFO";
  EXPECT_EQ(r.out.find("needle"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "trawl: cannot open file '" + path + "'\n");
  EXPECT_EQ(r.status, 2);
}

TEST(BadInput, DeviceOnTheCommandLineIsNeverRead) {
  TempTree tree;
  RunOutput r = Trawl(tree, {"needle", "/dev/zero"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Error: Unable to perform search on special file '/dev/zero'\n");
}

TEST(BadInput, LongSearchStringAndManyStrings) {
  TempTree tree;
  std::string big(100 * 1024, 'q');
  tree.Create("big.txt", "a\n" + big + "\n");
  RunOutput r = Trawl(tree, {"-l", big, "big.txt"});
  EXPECT_EQ(r.out, "./big.txt\n");

  std::string input;
  for (int i = 0; i < 1000; ++i) input += "string" + std::to_string(i) + "\n";
  input += "\n";
  tree.Create("some.txt", "x\nstring999\ny\nstring5\n");
  RunOutput many = Trawl(tree, {"-i", "-r", "some.txt"}, input);
  EXPECT_EQ(many.status, 0);
  EXPECT_NE(many.out.find("some.txt:2:string999\n"), std::string::npos);
  EXPECT_NE(many.out.find("some.txt:4:string5\n"), std::string::npos);
}

TEST(BadInput, OversizedSettingsGetOneWarningAndASaneValue) {
  TempTree tree;
  tree.Create("notes.txt", "hello 1\nhello 2\nhello 3\n");
  const std::string columns = "trawl: COLUMNS is above 32767; 32767 is used\n";
  const std::string epoch =
      "trawl: SOURCE_DATE_EPOCH is not a time from 0 to 253402300799 seconds; the current time "
      "is used\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string err;
    std::string in_heading;
  };
  const Case kCases[] = {
      {"huge COLUMNS with few LINES", {{"COLUMNS", "2147483647"}, {"LINES", "5"}}, columns, ""},
      {"COLUMNS past any integer", {{"COLUMNS", "99999999999999999999999"}}, columns, ""},
      {"huge LINES", {{"LINES", "2147483647"}}, "trawl: LINES is above 32767; 32767 is used\n", ""},
      {"huge printer depth",
       {{"ZOVIX_PRINTER_DEPTH", "40000"}},
       "trawl: ZOVIX_PRINTER_DEPTH is above 32767; 32767 is used\n",
       ""},
      {"the largest page width", {{"COLUMNS", "32767"}}, "", ""},
      {"epoch past an int of years", {{"SOURCE_DATE_EPOCH", "67768036191676799"}}, epoch, ""},
      {"negative epoch", {{"SOURCE_DATE_EPOCH", "-1"}}, epoch, ""},
      {"epoch not a number", {{"SOURCE_DATE_EPOCH", "soon"}}, epoch, ""},
      {"the last second of year 9999",
       {{"SOURCE_DATE_EPOCH", "253402300799"}},
       "",
       "23:59:59  31 Dec 9999"},
  };
  for (const Case& c : kCases) {
    RunOptions options;
    options.working_directory = tree.root();
    options.environment = c.environment;
    options.environment.emplace("SOURCE_DATE_EPOCH", "0");
    options.environment.emplace("COLUMNS", "80");
    options.environment.emplace("LINES", "\x01unset");
    const RunOutput r = RunExecutable("trawl", {"hello", "notes.txt"}, options);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    const std::string heading = r.out.substr(0, r.out.find('\n'));
    EXPECT_LE(heading.size(), 32767u) << c.name;
    EXPECT_NE(heading.find(c.in_heading), std::string::npos) << c.name << ": " << heading;
    EXPECT_NE(r.out.find("0003 hello 3\n"), std::string::npos) << c.name;
    EXPECT_LT(r.out.size(), 5u * 32767) << c.name;
  }
}

TEST(BadInput, EndlessSelectListAndKeyboardStopAtTheirBound) {
  TempTree tree;
  tree.CreateHashedFile("ORDERS", {{"K1", "hello"}, {"K2", "other"}});
  tree.Create("notes.txt", "hello\n");
  // A regular file longer than the bound is refused before it is read.
  const std::string big = tree.Create("big.keys", "K2\n");
  ASSERT_EQ(truncate(big.c_str(), (off_t{64} << 20) + 1), 0);
  for (const std::string& list : {std::string("/dev/zero"), big}) {
    RunOptions options;
    options.working_directory = tree.root();
    options.environment = {{"ZOVIX_SELECT_LIST", list}};
    const RunOutput r = RunExecutable("trawl", {"-l", "hello", "ORDERS"}, options);
    EXPECT_EQ(r.status, 2) << list;
    EXPECT_EQ(r.err,
              "Error: Unable to read select list '" + list + "': longer than 67108864 bytes\n")
        << list;
    EXPECT_EQ(r.out, "ORDERS/K1\n") << list << ": searched as without a list";
  }
  const std::string script = "'" + BuildProgram("trawl") + "' -i -l notes.txt < /dev/zero";
  RunOptions options;
  options.working_directory = tree.root();
  const RunOutput typed = RunExecutable("/bin/sh", {"-c", script}, options);
  EXPECT_EQ(typed.status, 2);
  EXPECT_EQ(typed.err, "trawl: keyboard input longer than 67108864 bytes: stopped\n");
  EXPECT_EQ(typed.out.find("notes.txt"), std::string::npos) << "nothing searched";
}

TEST(BadInput, ClosedOutputPipeEndsQuietly) {
  TempTree tree;
  std::string text;
  for (int i = 0; i < 150000; ++i) text += "needle line\n";  // 1.8 MB, under the limit
  tree.Create("many.txt", text);
  const std::string script = "'" + BuildProgram("trawl") +
                             "' -r needle many.txt | head -1; echo \"status ${PIPESTATUS[0]}\"";
  RunOptions options;
  options.working_directory = tree.root();
  RunOutput r = RunExecutable("/bin/bash", {"-c", script}, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "many.txt:1:needle line");
}

}  // namespace
}  // namespace trawl::testing
