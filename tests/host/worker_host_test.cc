// A worker's listing of a folder ahead of the walk, over real folders: the
// folder is parked only when its whole listing fits the names asked for;
// otherwise nothing stays open and the walk lists the folder itself.
#include "host/parallel/worker_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/files/database_files.h"
#include "host/files/held_folders.h"
#include "host/os_calls.h"
#include "host/parallel/transcript.h"
#include "tests/support/temp_tree.h"

namespace zovix {
namespace {

using trawl::testing::TempTree;

long OpenDescriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator());
}

TEST(WorkerHost, ListsAheadOnlyAFolderWithinTheNamesAskedFor) {
  TempTree tree;
  for (const char* name : {"c", "a", "b"}) tree.Create(std::string("dir/") + name, "");
  const std::string dir = tree.Path("dir");
  RealOsCalls os;
  HeldFolders folders(os);
  const DatabaseFilesSettings settings;
  WorkerHost host(os, folders, settings, false);
  const struct {
    size_t most_names;
    bool listed;
  } cases[] = {{0, false}, {2, false}, {3, true}, {SIZE_MAX, true}};
  for (const auto& c : cases) {
    const long before = OpenDescriptors();
    std::vector<std::string> names;
    const int folder = host.ListFolderAhead(
        dir, c.most_names, [&names](std::string_view name) { names.emplace_back(name); });
    EXPECT_EQ(folder >= 0, c.listed) << c.most_names;
    if (c.listed) {
      EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"})) << c.most_names;
      EXPECT_EQ(folders.TakeParked(dir), folder);
      folders.Release(folder);
    } else {
      EXPECT_TRUE(names.empty()) << c.most_names;
      EXPECT_EQ(folders.TakeParked(dir), -1) << c.most_names;
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.most_names;
  }
}

// Services that belong to the run's own set-up are refused on a worker, not
// dropped: the call ends the worker's entry and its transcript names the
// service, which the walk then refuses to play as a fault of the command.
TEST(WorkerHost, RefusesTheServicesOfTheRunsSetUpAndSaysWhich) {
  RealOsCalls os;
  HeldFolders folders(os);
  const DatabaseFilesSettings settings;
  WorkerHost host(os, folders, settings, false);
  DynArray line;
  const struct {
    const char* service;
    std::function<void()> call;
  } cases[] = {
      {"Prompt", [&] { host.Prompt("String: "); }},
      {"SetPagePause", [&] { host.SetPagePause(false); }},
      {"InputLine", [&] { host.InputLine(line); }},
  };
  for (const auto& c : cases) {
    Transcript transcript;
    host.RecordInto(&transcript);
    EXPECT_THROW(c.call(), WorkerEnding) << c.service;
    std::vector<std::string> refused;
    transcript.ForEach([&](Transcript::Call call, int, std::span<const std::string_view> texts) {
      if (call == Transcript::Call::kUnsupported) refused.emplace_back(texts[0]);
    });
    EXPECT_EQ(refused, std::vector<std::string>{c.service});
  }
}

}  // namespace
}  // namespace zovix
