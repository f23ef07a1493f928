// Every scan of a hashed file reads one commit while a writer goes on: the
// programs that list a whole file (zvx keys, export and check, trawl over
// the file and over a folder holding it, on one thread and on several) run
// again and again beside a writer thread that adds and deletes other
// records, splitting and merging groups as it goes. What each scan lists
// must be exactly what one commit held.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/hashed/hashed_file.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {
namespace {

using zovix::hashed::Status;
using zovix::hashed::Writer;

// Records nobody touches during the scans; a few large ones among them.
// Enough bytes (2.7 MB) for more groups than one piece of a search holds,
// at every commit, so that trawl on several threads searches the file in
// pieces, and for a walk to leave the file to the walk's own thread.
constexpr int kStable = 6000;
// Records the writer adds and deletes, a generation at a time, in
// kBatches commits each way: the file's groups roughly treble and shrink
// back each generation.
constexpr int kChurn = 24000;
constexpr int kBatches = 120;
constexpr int kPerBatch = kChurn / kBatches;

std::string StableKey(int i) { return "s" + std::to_string(i); }
std::string ChurnKey(int generation, int i) {
  return "c" + std::to_string(generation) + "-" + std::to_string(i);
}

// The keys a commit can hold besides the stable ones: one generation's
// keys numbered [from, to), where the adds of a generation commit
// [0, k * kPerBatch) and its deletes leave [k * kPerBatch, kChurn).
struct ChurnSeen {
  std::set<int> generations;
  std::set<int> numbers;
};

// The writer thread: generation after generation until told to stop.
class ChurningWriter {
 public:
  explicit ChurningWriter(const std::string& path) : thread_([this, path] { Run(path); }) {}
  ~ChurningWriter() {
    stop_ = true;
    thread_.join();
  }
  int commits() const { return commits_; }
  const std::string& failure() const { return failure_; }

 private:
  void Run(const std::string& path) {
    std::unique_ptr<Writer> w;
    Status s = Writer::Open(path, &w);
    for (int generation = 0; s.ok() && !stop_; ++generation) {
      for (const bool add : {true, false}) {
        for (int batch = 0; s.ok() && batch < kBatches; ++batch) {
          s = w->Begin();
          for (int i = batch * kPerBatch; s.ok() && i < (batch + 1) * kPerBatch; ++i) {
            s = add ? w->Put(ChurnKey(generation, i), "churn needle")
                    : w->Delete(ChurnKey(generation, i));
          }
          if (s.ok()) s = w->Commit();
          if (s.ok()) ++commits_;
        }
      }
    }
    if (!s.ok()) failure_ = s.message();
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> commits_{0};
  std::string failure_;
  std::thread thread_;
};

class ScanBesideWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<std::string, std::string> records;
    for (int i = 0; i < kStable; ++i) {
      records[StableKey(i)] = i % 500 == 0 ? "stable needle " + std::string(3000, 'x')
                                           : "stable needle " + std::string(400, 'y');
    }
    path_ = tree_.CreateHashedFile("d/F", records);
    std::unique_ptr<zovix::hashed::Reader> r;
    ASSERT_TRUE(zovix::hashed::Reader::Open(path_, &r).ok());
    ASSERT_GT(r->GroupCount(), 256u) << "too few groups to be searched in pieces";
  }

  // Checks that keys are what one commit held: each stable key once, and
  // besides them one generation's keys as one of its commits left them.
  void ExpectOneCommit(const std::vector<std::string>& keys, const std::string& what) {
    std::map<std::string, int> count;
    ChurnSeen churn;
    for (const std::string& key : keys) {
      ++count[key];
      if (key[0] != 'c') continue;
      const size_t dash = key.find('-');
      churn.generations.insert(std::stoi(key.substr(1, dash - 1)));
      churn.numbers.insert(std::stoi(key.substr(dash + 1)));
    }
    int stable = 0;
    for (const auto& [key, n] : count) {
      ASSERT_EQ(n, 1) << what << ": " << key << " listed " << n << " times";
      if (key[0] == 's') ++stable;
    }
    ASSERT_EQ(stable, kStable) << what << ": stable records missing";
    if (churn.numbers.empty()) return;
    ASSERT_EQ(churn.generations.size(), 1u) << what << ": keys of two commits";
    const int low = *churn.numbers.begin();
    const int high = *churn.numbers.rbegin() + 1;
    const bool adds = low == 0 && high % kPerBatch == 0;
    const bool deletes = high == kChurn && low % kPerBatch == 0;
    ASSERT_TRUE(adds || deletes) << what << ": churn keys " << low << " to " << high;
    ASSERT_EQ(static_cast<int>(churn.numbers.size()), high - low)
        << what << ": churn keys missing between " << low << " and " << high;
  }

  // Runs program with args and reads what it writes a little at a time,
  // pausing between pieces, so that the scan, held up by its full pipe,
  // spans many of the writer's commits; the lines, less prefix.
  static std::vector<std::string> SlowlyRead(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::string& prefix, const char* threads) {
    std::string command =
        "ZOVIX_THREADS=" + std::string(threads) + " '" + BuildProgram(program) + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return {};
    std::string text;
    char piece[4096];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, pipe)) > 0;) {
      text.append(piece, n);
      usleep(200);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return Lines(text, prefix);
  }

  static std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }

  // Runs scan rounds times beside the writer; scan gives the keys listed.
  void Beside(const std::string& what, int rounds,
              const std::function<std::vector<std::string>(int)>& scan) {
    ChurningWriter writer(path_);
    for (int round = 0; round < rounds; ++round) {
      ExpectOneCommit(scan(round), what + ", round " + std::to_string(round));
      if (HasFatalFailure()) break;
    }
    EXPECT_GT(writer.commits(), 2) << "the writer hardly ran";
    EXPECT_EQ(writer.failure(), "");
  }

  TempTree tree_;
  std::string path_;
};

constexpr int kRounds = 40;

TEST_F(ScanBesideWriter, ZvxKeys) {
  Beside("zvx keys", kRounds, [&](int) { return SlowlyRead("zvx", {"keys", path_}, "", "1"); });
}

// An export writes thousands of files a round: fewer rounds.
TEST_F(ScanBesideWriter, ZvxExport) {
  Beside("zvx export", 6, [&](int round) {
    const std::string out = tree_.Path("out" + std::to_string(round));
    const RunOutput r = RunExecutable("zvx", {"export", path_, out});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    if (DIR* dir = opendir(out.c_str())) {
      while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  });
}

TEST_F(ScanBesideWriter, TrawlOverTheFileAndOverItsFolder) {
  const std::string folder = tree_.Path("d");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string prefix;
    const char* threads;
  };
  const Case kCases[] = {
      {"trawl over the file", {"-l", "needle", path_}, path_ + "/", "1"},
      {"trawl over the file, in pieces", {"-l", "needle", path_}, path_ + "/", "4"},
      {"trawl over its folder", {"-l", "-s", "needle", folder}, path_ + "/", "1"},
      {"trawl over its folder, in pieces", {"-l", "-s", "needle", folder}, path_ + "/", "4"},
  };
  for (const Case& c : kCases) {
    Beside(c.name, kRounds, [&](int) { return SlowlyRead("trawl", c.words, c.prefix, c.threads); });
    if (HasFatalFailure()) return;
  }
}

// The check reads one commit too: never damage, never "kept changing".
TEST_F(ScanBesideWriter, ZvxCheck) {
  ChurningWriter writer(path_);
  for (int round = 0; round < kRounds; ++round) {
    const RunOutput r = RunExecutable("zvx", {"check", path_});
    ASSERT_EQ(r.status, 0) << "round " << round << ": " << r.out << r.err;
  }
  EXPECT_GT(writer.commits(), 2);
}

}  // namespace
}  // namespace trawl::testing
