// A hashed file met in a walk is read from the folder the walk holds, once
// opened: a folder swapped for a link to somewhere else after the walk
// entered it does not put another file's records under the file's name,
// whether the file is searched whole or in pieces over several threads.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/os_calls.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

// The real calls; at the first open of a file named H from a descriptor of
// a folder (the walk classifying T/a/H), T/a is moved aside and a link to
// out/ put in its place, as a hostile user racing the walk would.
class FolderSwap : public zovix::ForwardingOsCalls {
 public:
  explicit FolderSwap(std::string root) : root_(std::move(root)) {}
  int OpenAt(int dir_fd, const char* name, int flags, mode_t mode) override {
    if (dir_fd != AT_FDCWD && std::string(name) == "H" && !swapped_.exchange(true)) {
      std::rename((root_ + "/T/a").c_str(), (root_ + "/T/moved").c_str());
      EXPECT_EQ(symlink((root_ + "/out").c_str(), (root_ + "/T/a").c_str()), 0);
    }
    return ForwardingOsCalls::OpenAt(dir_fd, name, flags, mode);
  }
  bool SafeAcrossThreads() const override { return true; }
  bool swapped() const { return swapped_; }

 private:
  std::string root_;
  std::atomic<bool> swapped_{false};
};

std::map<std::string, std::string> Records(const std::string& text, int count, size_t size) {
  std::map<std::string, std::string> records;
  for (int i = 0; i < count; ++i) {
    records["K" + std::to_string(i)] = text + " " + std::string(size, 'w');
  }
  return records;
}

TEST(HashedFileInWalk, IsReadFromTheFolderTheWalkHolds) {
  struct Case {
    const char* name;
    int records;
    size_t size;
  };
  // The large one is the walk's own and is searched in pieces.
  const Case kCases[] = {{"small file", 20, 10}, {"file searched in pieces", 2600, 400}};
  for (const Case& c : kCases) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.name) + ", ZOVIX_THREADS=" + threads);
      TempTree tree;
      tree.CreateHashedFile("T/a/H", Records("inside needle", c.records, c.size));
      tree.CreateHashedFile("out/H", Records("outside needle", c.records, c.size));
      FolderSwap swap(tree.root());
      RunOptions options = WithEnv({{"ZOVIX_THREADS", threads}});
      options.working_directory = tree.root();
      options.os = &swap;
      const RunOutput r = RunTrawl({"-s", "needle", "T"}, options);
      EXPECT_TRUE(swap.swapped());
      EXPECT_EQ(r.out.find("outside"), std::string::npos) << "out/H read as T/a/H";
      EXPECT_NE(r.out.find("inside needle"), std::string::npos) << r.err;
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace trawl::testing
