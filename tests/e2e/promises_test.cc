// What trawl promises about the files it searches: it changes none of them,
// writes nothing but its output, and opens every file once (the first word
// once more, to choose the mode, without loading it).
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "gtest/gtest.h"
#include "host/os_calls.h"
#include "tests/support/command_runner.h"
#include "tests/support/path_at.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

// Every name below root with its content and modification time.
void Snapshot(const std::string& root, const std::string& name,
              std::map<std::string, std::string>& out) {
  const std::string path = name.empty() ? root : root + "/" + name;
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
  out[name] = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
              std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  if (S_ISREG(info.st_mode)) out[name] += "\n" + ReadFile(path);
  if (!S_ISDIR(info.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    Snapshot(root, name.empty() ? entry : name + "/" + entry, out);
  }
  closedir(dir);
}

class Promises : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Create("data/a.txt", "needle one\n");
    tree_.Create("data/sub/b.txt", "two\nneedle\n");
    tree_.Create("data/sub/c.txt", "nothing\n");
    tree_.CreateHashedFile("data/ORDERS", {{"K1",
                                            "needle\xfe"
                                            "x"},
                                           {"K2", "y"}});
    tree_.CreateHashedFile("data/ORDERS.dict", {{"D1", "needle"}});
  }
  TempTree tree_;
};

TEST_F(Promises, ChangesNothingItSearches) {
  std::map<std::string, std::string> before, after;
  Snapshot(tree_.root(), "", before);
  RunOptions options;
  options.working_directory = tree_.root();
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-s", "-r", "needle", "data"},
        std::vector<std::string>{"-s", "-l", "-c", "NEEDLE", "."},
        std::vector<std::string>{"-n", "needle", "data/ORDERS"},
        std::vector<std::string>{"-r", "needle", "DICT", "data/ORDERS"},
        std::vector<std::string>{"-k", "-s", "K", "data"}}) {
    RunOutput r = RunExecutable("trawl", words, options);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  Snapshot(tree_.root(), "", after);
  EXPECT_EQ(before, after);
}

// Counts the opens of each path.
class CountingOsCalls : public zovix::ForwardingOsCalls {
 public:
  std::map<std::string, int> opens;
  int Open(const char* path, int flags, mode_t mode) override {
    ++opens[path];
    return ForwardingOsCalls::Open(path, flags, mode);
  }
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override {
    ++opens[PathAt(dir_fd, path)];
    return ForwardingOsCalls::OpenAt(dir_fd, path, flags, mode);
  }
};

TEST_F(Promises, OpensEveryFileOnce) {
  CountingOsCalls os;
  RunOptions options;
  options.working_directory = tree_.root();
  options.os = &os;
  RunOutput r = RunTrawl({"-s", "-r", "needle", "data/a.txt", "data/sub"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "data/a.txt:1:needle one\ndata/sub/b.txt:2:needle\n");
  // The first word is opened once to choose the mode (its first bytes
  // only) and once to search it; every other file once.
  EXPECT_EQ(os.opens["data/a.txt"], 2);
  EXPECT_EQ(os.opens["data/sub/b.txt"], 1);
  EXPECT_EQ(os.opens["data/sub/c.txt"], 1);
}

}  // namespace
}  // namespace trawl::testing
