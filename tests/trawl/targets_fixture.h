// A command under a FakeHost for tests of the search-target routines: the
// path walk and the database-file search. The tree is real; the walk runs
// from inside it so that paths read as the user typed them.
#ifndef TESTS_TRAWL_TARGETS_FIXTURE_H_
#define TESTS_TRAWL_TARGETS_FIXTURE_H_

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/temp_tree.h"
#include "tests/support/text_lines.h"
#include "trawl/command.h"
#include "values/dyn_array.h"

namespace trawl::testing {

// A FakeHost that records every path whose status is read and can be told
// that some opens or record reads fail.
class RecordingHost : public FakeHost {
 public:
  std::vector<std::string> classified;    // LinkStatus paths (the first look), in order
  std::set<std::string> open_fails;       // OpenFile names that give 0
  std::set<std::string> missing_records;  // ReadRecord keys that give 0

  int LinkStatus(std::string_view path, zovix::PathInfo& info) override {
    classified.emplace_back(path);
    return FakeHost::LinkStatus(path, info);
  }
  int OpenFile(std::string_view dict, std::string_view name, zovix::FileHandle& file) override {
    if (open_fails.count(std::string(name)) != 0) {
      opened.emplace_back(name);
      SetOsErrorCode(EACCES);
      return zovix::kOutcomeFailed;
    }
    return FakeHost::OpenFile(dict, name, file);
  }
  int ReadRecord(zovix::FileHandle file, std::string_view key, zovix::DynArray& record) override {
    if (missing_records.count(std::string(key)) != 0) {
      record.clear();
      return zovix::kOutcomeFailed;
    }
    return FakeHost::ReadRecord(file, key, record);
  }
};

// Runs with the working directory inside a temporary tree.
class InTree {
 public:
  InTree() {
    char* here = getcwd(nullptr, 0);
    if (here == nullptr) throw std::runtime_error("getcwd failed");
    saved_ = here;
    free(here);
    if (chdir(tree.root().c_str()) != 0) throw std::runtime_error("chdir failed");
  }
  ~InTree() { (void)chdir(saved_.c_str()); }
  TempTree tree;

 private:
  std::string saved_;
};

// One command, its block attached, in list mode with the given search
// strings (already in the case the match finder compares).
struct TargetsRun {
  RecordingHost host;
  Command command{host};
  std::optional<FakeEnd> end;

  TargetsRun(const std::vector<std::string>& words, std::string_view flags,
             const std::vector<std::string>& strings) {
    command.AttachUtilityBlock();
    for (char letter = 'A'; letter <= 'Z'; ++letter) command.SetFlag(letter, false);
    command.SetFlag('L', true);
    for (char letter : flags) command.SetFlag(letter, true);
    command.ReadFlags();
    command.words() = Join(words);
    command.state().strings = Join(strings);
    command.state().string_count = static_cast<int64_t>(strings.size());
    command.PrepareSearchStrings();
  }

  // Runs a routine that ends the command; returns the list lines printed.
  std::vector<std::string> Run(void (Command::*routine)()) {
    try {
      (command.*routine)();
    } catch (const FakeEnd& e) {
      end = e;
    }
    return Lines(host.out());
  }

  static zovix::DynArray Join(const std::vector<std::string>& parts) {
    zovix::DynArray all;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) all.push_back(zovix::kAttributeMark);
      all.append(parts[i]);
    }
    return all;
  }
};

}  // namespace trawl::testing

#endif  // TESTS_TRAWL_TARGETS_FIXTURE_H_
