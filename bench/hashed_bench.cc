// Hashed-file store: reading one key at 1k, 100k and 1M records, a full scan
// (list every key, read every record in that order) against reading the
// same bytes from one plain file, and the import rate of a batch.
//
// Files go to $TRAWL_BENCH_DIR (default /tmp) and are removed at the end.
// Records are about 500 bytes, as a typical record of the database.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "values/cpu_features.h"
#include "values/crc32c.h"

namespace {

using zovix::DynArray;
using zovix::hashed::Reader;
using zovix::hashed::Status;
using zovix::hashed::Writer;

std::string BenchDir() {
  const char* d = std::getenv("TRAWL_BENCH_DIR");
  return d ? d : "/tmp";
}

std::string KeyOf(int64_t i) { return "CUST" + std::to_string(i * 2654435761 % 100000007); }

std::string RecordOf(int64_t i) {
  std::string r = "Name " + std::to_string(i) +
                  "\xFE"
                  "Street " +
                  std::to_string(i * 7) + "\xFE";
  while (r.size() < 500) r += "some ordinary text of a record line\xFE";
  r.resize(500);
  return r;
}

void Check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.message().c_str());
    std::abort();
  }
}

// Record numbers 0..n-1 in the order of the groups their keys go to.
std::vector<int64_t> InStoreOrder(const Writer& w, int64_t n) {
  std::vector<std::pair<uint64_t, int64_t>> order;
  order.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) order.emplace_back(w.PlaceOf(KeyOf(i)), i);
  std::sort(order.begin(), order.end());
  std::vector<int64_t> out;
  out.reserve(order.size());
  for (const auto& [place, i] : order) out.push_back(i);
  return out;
}

// Builds (once per size) a file of n records in one batch, as zvx import
// does: the file grown first, the records in store order.
const std::string& FileOf(int64_t n) {
  static std::map<int64_t, std::string> files;
  auto it = files.find(n);
  if (it != files.end()) return it->second;
  const std::string path =
      BenchDir() + "/hashed-bench-" + std::to_string(getpid()) + "-" + std::to_string(n);
  unlink(path.c_str());
  Check(Writer::Create(path), "create");
  std::unique_ptr<Writer> w;
  Check(Writer::Open(path, &w), "open");
  Check(w->Begin(), "begin");
  Check(w->Reserve(static_cast<uint64_t>(n), static_cast<uint64_t>(n) * 512), "reserve");
  for (int64_t i : InStoreOrder(*w, n)) Check(w->Put(KeyOf(i), RecordOf(i)), "put");
  Check(w->Commit(), "commit");
  std::atexit([] {
    for (const auto& [size, p] : files) unlink(p.c_str());
  });
  return files.emplace(n, path).first->second;
}

void BM_GetByKey(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string& path = FileOf(n);
  std::unique_ptr<Reader> r;
  Check(Reader::Open(path, &r), "open");
  std::mt19937_64 random(42);
  std::vector<std::string> keys;
  for (int i = 0; i < 4096; ++i) keys.push_back(KeyOf(static_cast<int64_t>(random() % n)));
  DynArray rec;
  size_t i = 0;
  for (auto _ : state) {
    Check(r->Get(keys[i++ & 4095], &rec), "get");
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetByKey)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// What the command does for a whole file: list the keys, read each record.
void BM_FullScan(benchmark::State& state) {
  const std::string& path = FileOf(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<Reader> r;
    Check(Reader::Open(path, &r), "open");
    auto cursor = r->NewKeyCursor();
    DynArray key, rec;
    for (bool done = false;;) {
      Check(cursor->Next(&key, &done), "next");
      if (done) break;
      Check(r->Get(key.view(), &rec), "get");
      bytes += static_cast<int64_t>(rec.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FullScan)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every record of the file in place, as the scan hands it out (checked
// once, no copy); adds the records and their bytes to the counts.
void ScanRecords(const std::string& path, int64_t* records, int64_t* bytes) {
  std::unique_ptr<Reader> r;
  Check(Reader::Open(path, &r), "open");
  auto cursor = r->NewKeyCursor();
  zovix::hashed::RecordInPlace entry;
  for (bool done = false;;) {
    Check(cursor->NextRecord(&entry, &done), "next");
    if (done) break;
    ++*records;
    *bytes += static_cast<int64_t>(entry.record.size());
  }
}

// What the command does for a whole file now.
void BM_ScanInPlace(benchmark::State& state) {
  const std::string& path = FileOf(state.range(0));
  int64_t records = 0;
  int64_t bytes = 0;
  for (auto _ : state) ScanRecords(path, &records, &bytes);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ScanInPlace)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Listing the keys alone.
void BM_ListKeys(benchmark::State& state) {
  const std::string& path = FileOf(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<Reader> r;
    Check(Reader::Open(path, &r), "open");
    auto cursor = r->NewKeyCursor();
    DynArray key;
    int64_t n = 0;
    for (bool done = false;;) {
      Check(cursor->Next(&key, &done), "next");
      if (done) break;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ListKeys)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The bytes of a file read front to back with pread, 256 KiB at a time into
// one page-aligned buffer (as the scan reads; the kernel's copy into a
// buffer that is not 64-byte aligned takes several times as long here):
// the plain read the scan is measured against. Returns the bytes read.
int64_t ReadPlainFile(const std::string& path) {
  constexpr size_t kBuffer = 256 * 1024;
  static char* const buffer = static_cast<char*>(std::aligned_alloc(4096, kBuffer));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int64_t bytes = 0;
  for (ssize_t got; (got = pread(fd, buffer, kBuffer, bytes)) > 0;) bytes += got;
  close(fd);
  return bytes;
}

// The baseline: the same number of record bytes from one plain file.
void BM_PlainFileRead(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = BenchDir() + "/hashed-bench-plain-" + std::to_string(getpid());
  {
    std::string all;
    for (int64_t i = 0; i < n; ++i) all += RecordOf(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
  }
  int64_t bytes = 0;
  for (auto _ : state) bytes += ReadPlainFile(path);
  unlink(path.c_str());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainFileRead)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// CRC-32C on each path: one 64 KiB span (Arg 0) or records of 500 bytes in
// batches (Arg 1), the way a group's entries are checked.
void BM_Crc32c(benchmark::State& state) {
  const auto path = static_cast<zovix::cpu::Path>(state.range(0));
  const zovix::cpu::ScopedPath forced(path);
  if (forced.now() != path) {
    state.SkipWithError("path not supported here");
    return;
  }
  std::string data(64 * 1024, '\0');
  std::mt19937 rng(5);
  for (char& c : data) c = static_cast<char>(rng());
  std::vector<std::string_view> records;
  for (size_t at = 0; at + 500 <= data.size(); at += 500)
    records.push_back(std::string_view(data).substr(at, 500));
  std::vector<uint32_t> crcs(records.size());
  const bool batch = state.range(1) == 1;
  for (auto _ : state) {
    if (batch) {
      zovix::Crc32cBatch(records.data(), crcs.data(), records.size());
      benchmark::DoNotOptimize(crcs.data());
    } else {
      benchmark::DoNotOptimize(zovix::Crc32c(data));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(batch ? records.size() * 500 : data.size()));
  state.SetLabel(std::string(zovix::cpu::PathName(path)) + (batch ? " batch" : " one span"));
}
BENCHMARK(BM_Crc32c)->ArgsProduct({{0, 1, 2}, {0, 1}});

// Records per second into a new file in one batch (one commit).
void BM_ImportBatch(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = BenchDir() + "/hashed-bench-import-" + std::to_string(getpid());
  std::vector<std::string> records;
  for (int64_t i = 0; i < 1000; ++i) records.push_back(RecordOf(i));
  for (auto _ : state) {
    state.PauseTiming();
    unlink(path.c_str());
    Check(Writer::Create(path), "create");
    std::unique_ptr<Writer> w;
    Check(Writer::Open(path, &w), "open");
    state.ResumeTiming();
    Check(w->Begin(), "begin");
    Check(w->Reserve(static_cast<uint64_t>(n), static_cast<uint64_t>(n) * 512), "reserve");
    for (int64_t i : InStoreOrder(*w, n)) Check(w->Put(KeyOf(i), records[i % 1000]), "put");
    Check(w->Commit(), "commit");
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * 500);
}
BENCHMARK(BM_ImportBatch)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same without growing first or ordering: keys in arbitrary order.
void BM_ImportUnordered(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = BenchDir() + "/hashed-bench-unordered-" + std::to_string(getpid());
  const std::string rec = RecordOf(1);
  for (auto _ : state) {
    state.PauseTiming();
    unlink(path.c_str());
    Check(Writer::Create(path), "create");
    std::unique_ptr<Writer> w;
    Check(Writer::Open(path, &w), "open");
    state.ResumeTiming();
    Check(w->Begin(), "begin");
    for (int64_t i = 0; i < n; ++i) Check(w->Put(KeyOf(i), rec), "put");
    Check(w->Commit(), "commit");
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportUnordered)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One record per commit, as zvx write does: bounded by the two syncs.
void BM_PutOneCommit(benchmark::State& state) {
  const std::string& path = FileOf(100000);
  std::unique_ptr<Writer> w;
  Check(Writer::Open(path, &w), "open");
  const std::string rec = RecordOf(1);
  int64_t i = 0;
  for (auto _ : state) Check(w->Put(KeyOf(i++ % 100000), rec), "put");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PutOneCommit)->Unit(benchmark::kMicrosecond)->Iterations(200);

// One record replaced per commit while a reader stays open (a long scan):
// the writer reuses no space the reader's commit may use, so the file grows
// by what each commit writes; with the reader gone the next commits reuse
// the space again. Counters: the file's growth per commit beside the
// reader, and what is left of that growth 200 commits after it closed.
void BM_PutOneCommitBesideReader(benchmark::State& state) {
  const std::string path = BenchDir() + "/hashed-bench-beside-" + std::to_string(getpid());
  unlink(path.c_str());
  Check(Writer::Create(path), "create");
  {
    std::unique_ptr<Writer> w;
    Check(Writer::Open(path, &w), "open");
    Check(w->Begin(), "begin");
    for (int64_t i = 0; i < 100000; ++i) Check(w->Put(KeyOf(i), RecordOf(i)), "put");
    Check(w->Commit(), "commit");
  }
  const auto size = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
  };
  const double before = size();
  std::unique_ptr<Writer> w;
  Check(Writer::Open(path, &w), "open");
  std::unique_ptr<Reader> r;
  Check(Reader::Open(path, &r), "reader");
  const std::string rec = RecordOf(1);
  int64_t i = 0;
  for (auto _ : state) Check(w->Put(KeyOf(i++ % 100000), rec), "put");
  const double beside = size();
  r.reset();
  for (int k = 0; k < 200; ++k) Check(w->Put(KeyOf(k), rec), "put");
  state.counters["growth_per_commit"] = (beside - before) / static_cast<double>(i);
  state.counters["growth_kept_after"] = size() - before;
  state.counters["file_bytes"] = before;
  state.SetItemsProcessed(state.iterations());
  w.reset();
  unlink(path.c_str());
}
BENCHMARK(BM_PutOneCommitBesideReader)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Opening a writer, as every zvx write, delete and import does: the
// header, directory and free list verified against every structure in use.
void BM_OpenWriter(benchmark::State& state) {
  const std::string& path = FileOf(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<Writer> w;
    Check(Writer::Open(path, &w), "open");
  }
}
BENCHMARK(BM_OpenWriter)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// hashed_bench --fill FILE N TSV: makes the hashed file FILE of N records
// (one in a thousand holds the word "needle") and writes the same records
// to TSV (key, tab, record) for other tools; used by bench/hashed_scan.sh.
int Fill(const std::string& path, int64_t n, const std::string& tsv) {
  unlink(path.c_str());
  Check(Writer::Create(path), "create");
  std::unique_ptr<Writer> w;
  Check(Writer::Open(path, &w), "open");
  Check(w->Begin(), "begin");
  Check(w->Reserve(static_cast<uint64_t>(n), static_cast<uint64_t>(n) * 515), "reserve");
  FILE* out = std::fopen(tsv.c_str(), "wb");
  if (out == nullptr) return 1;
  for (int64_t i : InStoreOrder(*w, n)) {
    std::string rec = RecordOf(i);
    if (i % 1000 == 7) rec.replace(100, 6, "needle");
    Check(w->Put(KeyOf(i), rec), "put");
    const std::string key = KeyOf(i);
    std::fwrite(key.data(), 1, key.size(), out);
    std::fputc('\t', out);
    std::fwrite(rec.data(), 1, rec.size(), out);
    std::fputc('\n', out);
  }
  Check(w->Commit(), "commit");
  return std::fclose(out) == 0 ? 0 : 1;
}

// hashed_bench --scan FILE [TIMES]: every record of FILE through the
// store's scan, TIMES times (default 1), as the search reads them; prints
// the records and bytes seen. bench/hashed_scan.sh times it beside a plain
// read of the same record bytes.
int Scan(const std::string& path, int times) {
  int64_t records = 0;
  int64_t bytes = 0;
  for (int i = 0; i < times; ++i) ScanRecords(path, &records, &bytes);
  std::printf("%lld records, %lld bytes\n", static_cast<long long>(records),
              static_cast<long long>(bytes));
  return 0;
}

// hashed_bench --read FILE [TIMES]: the plain read of FILE, TIMES times.
int ReadPlain(const std::string& path, int times) {
  int64_t bytes = 0;
  for (int i = 0; i < times; ++i) bytes += ReadPlainFile(path);
  std::printf("%lld bytes\n", static_cast<long long>(bytes));
  return 0;
}

// hashed_bench --delete-all FILE [PER_COMMIT]: deletes every record of
// FILE, PER_COMMIT deletions a commit (default 100,000), in the store's
// order, so that the file contracts as it empties; used by
// bench/hashed_scan.sh before and after zvx compact.
int DeleteAll(const std::string& path, int64_t per_commit) {
  std::vector<std::string> keys;
  {
    std::unique_ptr<Reader> r;
    Check(Reader::Open(path, &r), "open");
    auto cursor = r->NewKeyCursor();
    DynArray key;
    for (bool done = false;;) {
      Check(cursor->Next(&key, &done), "next");
      if (done) break;
      keys.push_back(key.str());
    }
  }
  std::unique_ptr<Writer> w;
  Check(Writer::Open(path, &w), "open for writing");
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i % static_cast<size_t>(per_commit) == 0) Check(w->Begin(), "begin");
    Check(w->Delete(keys[i]), "delete");
    if ((i + 1) % static_cast<size_t>(per_commit) == 0 || i + 1 == keys.size()) {
      Check(w->Commit(), "commit");
    }
  }
  std::printf("%zu records deleted\n", keys.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--fill") {
    return Fill(argv[2], std::atoll(argv[3]), argv[4]);
  }
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--delete-all") {
    return DeleteAll(argv[2], argc == 4 ? std::max(1LL, std::atoll(argv[3])) : 100000);
  }
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--read") {
    return ReadPlain(argv[2], argc == 4 ? std::atoi(argv[3]) : 1);
  }
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--scan") {
    return Scan(argv[2], argc == 4 ? std::atoi(argv[3]) : 1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
