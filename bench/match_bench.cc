// Speed of the match finder and report (SearchEntry with its paged or raw
// report into a buffering sink), beside GNU grep -nF on the same bytes as a
// file, its output read through a pipe.
//
// Records: 100,000 records of about 500 bytes searched one by one (a whole
// database file), 2 MiB with no hit, 2 MiB where every line holds every string
// (about 100,000 hits), 1,000,000 one-character lines that all hit, and
// 12,000,000 characters where every line hits (the scan window case).
// Counters: bytes/s of record searched, hits/s (lines reported).
//
// Run: build/bin/match_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "trawl/command.h"

namespace {

using zovix::DynArray;

#ifndef NDEBUG
[[maybe_unused]] const bool kWarned = [] {
  std::fprintf(stderr, "warning: match_bench built without optimisation\n");
  return true;
}();
#endif

// A host whose paged output goes into a buffer emptied every 64 KiB, as a
// buffered writer would; every other service does nothing.
class SinkHost : public zovix::Host {
 public:
  int64_t bytes = 0;
  int64_t lines = 0;

  void StartUp(void*) override {}
  void SetCaseEmulation(int) override {}
  void UtilityHook(int) override {}
  DynArray* AttachBlock(std::string_view, int slots) override {
    block_.assign(static_cast<size_t>(slots), DynArray());
    return block_.data();
  }
  DynArray SystemItem(int) override { return DynArray(); }
  [[noreturn]] void StopRun() override { std::abort(); }
  [[noreturn]] void ExitRun(int) override { std::abort(); }
  [[noreturn]] void StopWithMessage(int, std::string_view) override { std::abort(); }
  [[noreturn]] void StopAtNestingLimit() override { std::abort(); }
  void PrintLine(std::string_view text) override {
    PrintText(text);
    PrintBlank();
  }
  void PrintText(std::string_view text) override {
    buffer_.append(text);
    bytes += static_cast<int64_t>(text.size());
  }
  void PrintBlank() override {
    buffer_.push_back('\n');
    ++lines;
    if (buffer_.size() >= (64 << 10)) {
      benchmark::DoNotOptimize(buffer_.data());
      buffer_.clear();
    }
  }
  void TerminalLine(std::string_view) override {}
  void SetPrinter(int) override {}
  void SetHeading(std::string_view) override {}
  void InputLine(DynArray& line) override { line.clear(); }
  void Prompt(std::string_view) override {}
  void SetPagePause(bool) override {}
  int OpenFile(std::string_view, std::string_view, zovix::FileHandle&) override { return 0; }
  zovix::ListHandle SelectFile(zovix::FileHandle) override { return 0; }
  zovix::ListHandle SelectValues(std::string_view) override { return 0; }
  zovix::ListHandle SelectDefault() override { return 0; }
  int ReadNext(zovix::ListHandle, DynArray&) override { return 0; }
  int ReadRecord(zovix::FileHandle, std::string_view, DynArray&) override { return 0; }
  void CloseFile(zovix::FileHandle) override {}
  int ReadNextRecord(zovix::ListHandle, zovix::FileHandle, DynArray&, std::string_view&,
                     int&) override {
    return 0;
  }
  int PathStatus(std::string_view, zovix::PathInfo&) override { return -1; }
  int LinkStatus(std::string_view, zovix::PathInfo&) override { return -1; }
  int OpenForReading(std::string_view, zovix::FinalLink) override { return -1; }
  int HandleStatus(int, zovix::PathInfo&) override { return -1; }
  int64_t ReadBytes(int, char*, int64_t) override { return -1; }
  int SeekToStart(int) override { return -1; }
  int CloseHandle(int) override { return -1; }
  int OsErrorCode() override { return 0; }
  void SetOsErrorCode(int) override {}
  void ReportOsError(std::string_view) override {}
  void WriteErrorStream(std::string_view, std::initializer_list<std::string_view>) override {}

 private:
  std::vector<DynArray> block_;
  std::string buffer_;
};

constexpr size_t kTwoMiB = 2 << 20;

// Lines of `line` (AM between them) up to `size` bytes.
std::string Repeat(const std::string& line, size_t size) {
  std::string record;
  record.reserve(size + line.size() + 1);
  while (record.size() < size) {
    record += line;
    record.push_back(zovix::AM);
  }
  record.resize(size);
  return record;
}

// 2 MiB of varied lines of 20 to 99 letters and spaces, none holding a
// search string.
std::string NoHitRecord() {
  std::string r;
  r.reserve(kTwoMiB);
  unsigned seed = 1;
  while (r.size() < kTwoMiB) {
    seed = seed * 1103515245 + 12345;
    const unsigned length = 20 + (seed >> 16) % 80;
    for (unsigned i = 0; i < length; ++i) {
      seed = seed * 1103515245 + 12345;
      r.push_back("abcefgijklmnoprstuvwy    "[(seed >> 16) % 25]);  // no d, h, q, x, z
    }
    r.push_back(zovix::AM);
  }
  r.resize(kTwoMiB);
  return r;
}

const std::map<std::string, std::string>& Records() {
  static const std::map<std::string, std::string> records = {
      {"nohit", NoHitRecord()},
      {"allhit", Repeat("needle xyzzy plugh 1", kTwoMiB)},
      {"onechar", Repeat("q", 2'000'000)},
      {"window", Repeat("needle xyzzy plugh 1", 12'000'000)},
  };
  return records;
}

// The first `count` search strings for a record: every one of them occurs
// in every line of the records with hits.
std::vector<std::string> Strings(const std::string& record_name, int count) {
  if (count > 3) {
    // Made-up words of 6 to 12 letters, the record's own letters among
    // them: for the no-hit record almost none occurs.
    std::vector<std::string> words;
    unsigned seed = 3;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245 + 12345;
      std::string w(6 + (seed >> 16) % 7, 'a');
      for (char& c : w) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>('a' + (seed >> 16) % 26);
      }
      words.push_back(w);
    }
    return words;
  }
  std::vector<std::string> all = {"needle", "xyzzy", "plugh"};
  if (record_name == "onechar") all = {"q", "q", "q"};
  all.resize(static_cast<size_t>(count));
  return all;
}

void SearchRecordIn(benchmark::State& state, const std::string& name, int count, bool fold,
                    bool raw, bool list);

// SearchEntry on one record with `count` strings, under flags C and R.
void SearchRecord(benchmark::State& state, const std::string& name, int count, bool fold,
                  bool raw) {
  SearchRecordIn(state, name, count, fold, raw, false);
}

// The same in list mode.
void SearchRecordList(benchmark::State& state, const std::string& name, int count, bool fold) {
  SearchRecordIn(state, name, count, fold, false, true);
}

void SearchRecordIn(benchmark::State& state, const std::string& name, int count, bool fold,
                    bool raw, bool list) {
  const std::string& record = Records().at(name);
  SinkHost host;
  trawl::Command command(host);
  command.AttachUtilityBlock();
  command.SetFlag('C', fold);
  command.SetFlag('R', raw);
  command.SetFlag('L', list);
  command.ReadFlags();
  trawl::SearchState& st = command.state();
  std::string strings;
  for (std::string s : Strings(name, count)) {
    if (fold) {
      for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (!strings.empty()) strings.push_back(zovix::AM);
    strings += s;
  }
  st.strings = strings;
  st.string_count = count;
  command.PrepareSearchStrings();
  st.width = 79;
  st.key = "K1";
  st.location = "BENCH";
  int64_t hits = 0;
  for (auto _ : state) {
    st.record.assign(record);
    command.SearchEntry();
    hits += static_cast<int64_t>(st.hit_lines.size()) + (st.key_hit ? 1 : 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
  state.counters["hits/s"] =
      benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kIsRate);
  state.counters["out_MB"] =
      static_cast<double>(host.bytes) / 1e6 / static_cast<double>(state.iterations());
}

// A whole database file's search: SearchEntry once for each of 100,000
// records of about 500 bytes (one in a thousand holds the string), as the
// database-file driver calls it, in list mode or line mode. What a search
// costs per record beside its bytes (preparing strings, folding, set-up)
// shows here and not in the 2 MiB cases.
void SearchManyRecords(benchmark::State& state, int count, bool fold, bool list) {
  constexpr int kRecords = 100'000;
  static const std::vector<std::string> records = [] {
    std::vector<std::string> out;
    unsigned seed = 7;
    for (int i = 0; i < kRecords; ++i) {
      std::string r;
      for (int line = 0; line < 6; ++line) {
        const unsigned length = 40 + (seed >> 16) % 80;
        for (unsigned k = 0; k < length; ++k) {
          seed = seed * 1103515245 + 12345;
          r.push_back("abcefgijklmnoprstuvwy    "[(seed >> 16) % 25]);
        }
        r.push_back(zovix::AM);
      }
      if (i % 1000 == 7) r.replace(100, 6, "needle");
      out.push_back(r);
    }
    return out;
  }();
  SinkHost host;
  trawl::Command command(host);
  command.AttachUtilityBlock();
  command.SetFlag('C', fold);
  command.SetFlag('L', list);
  command.ReadFlags();
  trawl::SearchState& st = command.state();
  std::string strings;
  for (std::string s : Strings("allhit", count)) {
    if (fold) {
      for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (!strings.empty()) strings.push_back(zovix::AM);
    strings += s;
  }
  st.strings = strings;
  st.string_count = count;
  command.PrepareSearchStrings();
  st.width = 79;
  st.location = "BENCH";
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& record : records) {
      st.key = "K1";
      st.record.assign(record);
      command.SearchEntry();
      bytes += static_cast<int64_t>(record.size());
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The record as a file of lines, for grep.
const std::string& RecordFile(const std::string& name) {
  static std::map<std::string, std::string> paths;
  auto found = paths.find(name);
  if (found != paths.end()) return found->second;
  std::string text = Records().at(name);
  for (char& c : text) {
    if (c == zovix::AM) c = '\n';
  }
  char path[] = "/tmp/match_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror("match_bench: temporary file");
    std::exit(1);
  }
  close(fd);
  std::atexit([] {
    for (const auto& [key, file] : paths) unlink(file.c_str());
  });
  return paths.emplace(name, path).first->second;
}

// grep -nF (-niF under fold) with the same strings, output read from a pipe.
void GrepRecord(benchmark::State& state, const std::string& name, int count, bool fold) {
  std::string command = fold ? "grep -niF" : "grep -nF";
  for (const std::string& s : Strings(name, count)) {
    command += " -e '" + s + "'";
  }
  command += " " + RecordFile(name);
  std::vector<char> buffer(1 << 16);
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("popen failed");
      return;
    }
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
      bytes += static_cast<int64_t>(got);
    }
    pclose(pipe);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Records().at(name).size()));
  state.counters["out_MB"] =
      static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
}

// What starting grep costs by itself: an empty file.
void GrepStart(benchmark::State& state) {
  for (auto _ : state) {
    FILE* pipe = popen("grep -nF -e needle /dev/null", "r");
    if (pipe == nullptr) {
      state.SkipWithError("popen failed");
      return;
    }
    char c;
    while (std::fread(&c, 1, 1, pipe) > 0) {
    }
    pclose(pipe);
  }
}

void Register() {
  for (const char* name : {"nohit", "allhit", "onechar", "window"}) {
    for (const int count : {1, 3}) {
      for (const int fold : {0, 1}) {
        const std::string label =
            std::string(name) + "/strings:" + std::to_string(count) + (fold ? "/C" : "");
        benchmark::RegisterBenchmark(("trawl_paged/" + label).c_str(), SearchRecord, name, count,
                                     fold != 0, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("trawl_raw/" + label).c_str(), SearchRecord, name, count,
                                     fold != 0, true)
            ->Unit(benchmark::kMillisecond);
        // grep runs in a child process: only wall time means anything.
        benchmark::RegisterBenchmark(("grep/" + label).c_str(), GrepRecord, name, count, fold != 0)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (const int count : {4, 8, 9, 16, 100, 100'000}) {
    for (const int fold : {0, 1}) {
      benchmark::RegisterBenchmark(
          ("trawl_list/nohit/strings:" + std::to_string(count) + (fold ? "/C" : "")).c_str(),
          [count, fold](benchmark::State& state) {
            SearchRecordList(state, "nohit", count, fold != 0);
          })
          ->Unit(benchmark::kMillisecond);
      // Line mode scans the whole record even when a string occurs early.
      benchmark::RegisterBenchmark(
          ("trawl_paged/nohit/strings:" + std::to_string(count) + (fold ? "/C" : "")).c_str(),
          SearchRecord, "nohit", count, fold != 0, false)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const int count : {1, 3}) {
    for (const int fold : {0, 1}) {
      for (const int list : {1, 0}) {
        const std::string label = std::string(list ? "trawl_list" : "trawl_paged") +
                                  "/records:100000/strings:" + std::to_string(count) +
                                  (fold ? "/C" : "");
        benchmark::RegisterBenchmark(label.c_str(), SearchManyRecords, count, fold != 0, list != 0)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::RegisterBenchmark("grep/start", GrepStart)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
