// Cost of the host's database-file services over real files, against the
// same work done with plain system calls. Run: build/bin/database_files_bench
//
//   BM_ListDirectory/N         SelectFile + ReadNext over a folder of N entries
//   BM_ReaddirOnly/N           opendir/readdir of the same folder, names not kept
//   BM_ReadDirectoryRecords    ReadRecord of every entry (500-byte files)
//   BM_PlainReadFiles          open/read/close of the same files
//   BM_HashedScan              SelectFile + ReadRecord of every key of a hashed file
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "host/files/database_files.h"
#include "host/hashed/hashed_file.h"

namespace {

namespace fs = std::filesystem;

// Measures host file calls beside the bare system calls they are compared with, all over data
// built in the temporary folder. Fixtures are made before the timed loops and kept in static
// variables, because the library may call a benchmark function several times. The two
// directory-listing benchmarks share one folder for each size, and the two file-reading ones share
// another, so each pair sees identical entries. Errors reported by the host services go to stderr
// and do not stop a run.
struct NoErrors : zovix::ErrorSink {
  void ErrorLine(std::string_view line) override {
    // A string_view need not end in a null byte, so the length is passed as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
};

// A folder of n files of `bytes` bytes each, made once per (n, bytes).
const std::string& Folder(int n, int bytes) {
  static std::map<std::pair<int, int>, std::string> made;
  // A new key yields an empty string, which marks the folder as not made yet. References to map
  // elements survive later insertions, so the one returned stays usable when other folders are
  // added.
  auto& path = made[{n, bytes}];
  if (path.empty()) {
    path = (fs::temp_directory_path() / ("trawl-bench-dir-" + std::to_string(getpid()) + "-" +
                                         std::to_string(n) + "-" + std::to_string(bytes)))
               .string();
    fs::create_directories(path);
    std::string content(static_cast<size_t>(bytes), 'x');
    // Ends every 80th byte with a newline: 500 bytes hold six, at 79 to 479, and then 20 bytes
    // without one.
    for (size_t i = 79; i < content.size(); i += 80) content[i] = '\n';
    for (int i = 0; i < n; ++i) {
      const std::string file = path + "/entry" + std::to_string(i);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (::write(fd, content.data(), content.size()) < 0) std::perror("write");
      ::close(fd);
    }
    // Registered after the map was constructed, so it runs before the map is destroyed. Each new
    // folder registers it again; later runs find the folders gone, which remove_all accepts.
    std::atexit([] {
      for (auto& [key, folder] : made) fs::remove_all(folder);
    });
  }
  return path;
}

void BM_ListDirectory(benchmark::State& state) {
  const std::string& folder = Folder(static_cast<int>(state.range(0)), 0);
  NoErrors errors;
  zovix::DatabaseFiles files({}, zovix::RealOsCalls::Instance(), errors);
  for (auto _ : state) {
    zovix::FileHandle file = 0;
    files.OpenFile("", folder, file);
    // The inner loop runs the list to its end, so every iteration needs a new select.
    const zovix::ListHandle list = files.SelectFile(file);
    zovix::DynArray key;
    while (files.ReadNext(list, key) != 0) benchmark::DoNotOptimize(key.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListDirectory)->Arg(1000)->Arg(100000);

void BM_ReaddirOnly(benchmark::State& state) {
  const std::string& folder = Folder(static_cast<int>(state.range(0)), 0);
  for (auto _ : state) {
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) benchmark::DoNotOptimize(entry->d_name[0]);
    ::closedir(dir);
  }
  // Counts the N files only; readdir also returns "." and "..", so 1000 files take 1002 entries.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReaddirOnly)->Arg(1000)->Arg(100000);

constexpr int kRecordFiles = 10000;
constexpr int kRecordBytes = 500;

void BM_ReadDirectoryRecords(benchmark::State& state) {
  const std::string& folder = Folder(kRecordFiles, kRecordBytes);
  NoErrors errors;
  zovix::DatabaseFiles files({}, zovix::RealOsCalls::Instance(), errors);
  zovix::FileHandle file = 0;
  // Opened once outside the loop, so the timing covers building the names and reading the records,
  // not the open.
  files.OpenFile("", folder, file);
  zovix::DynArray record;
  for (auto _ : state) {
    for (int i = 0; i < kRecordFiles; ++i) {
      files.ReadRecord(file, "entry" + std::to_string(i), record);
      benchmark::DoNotOptimize(record.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * kRecordFiles * kRecordBytes);
}
BENCHMARK(BM_ReadDirectoryRecords);

void BM_PlainReadFiles(benchmark::State& state) {
  const std::string& folder = Folder(kRecordFiles, kRecordBytes);
  // One byte larger than a file, so a single read that returns 500 of 501 bytes already shows the
  // end.
  std::string buffer(kRecordBytes + 1, '\0');
  for (auto _ : state) {
    for (int i = 0; i < kRecordFiles; ++i) {
      const std::string path = folder + "/entry" + std::to_string(i);
      const int fd = ::open(path.c_str(), O_RDONLY);
      benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
      ::close(fd);
    }
  }
  state.SetBytesProcessed(state.iterations() * kRecordFiles * kRecordBytes);
}
BENCHMARK(BM_PlainReadFiles);

void BM_HashedScan(benchmark::State& state) {
  static const std::string path = [] {
    std::string p =
        (fs::temp_directory_path() / ("trawl-bench-hashed-" + std::to_string(getpid()))).string();
    zovix::hashed::Writer::Create(p);
    std::unique_ptr<zovix::hashed::Writer> writer;
    zovix::hashed::Writer::Open(p, &writer);
    for (int i = 0; i < kRecordFiles; ++i) {
      // The count and size match the folder benchmarks, so each pass covers the same 5,000,000
      // record bytes.
      writer->Put("K" + std::to_string(i), std::string(kRecordBytes, 'r'));
    }
    std::atexit([] { fs::remove(path); });
    return p;
  }();
  NoErrors errors;
  zovix::DatabaseFiles files({}, zovix::RealOsCalls::Instance(), errors);
  zovix::FileHandle file = 0;
  files.OpenFile("", path, file);
  for (auto _ : state) {
    const zovix::ListHandle list = files.SelectFile(file);
    zovix::DynArray key, record;
    while (files.ReadNext(list, key) != 0) {
      files.ReadRecord(file, key, record);
      benchmark::DoNotOptimize(record.data());
    }
  }
  // Key bytes are left out; only record bytes count.
  state.SetBytesProcessed(state.iterations() * kRecordFiles * kRecordBytes);
}
BENCHMARK(BM_HashedScan);

}  // namespace

BENCHMARK_MAIN();
