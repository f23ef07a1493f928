// Speed of the value scans on one 2 MiB record of text lines, in bytes per
// second. Run: build/bin/values_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "values/cpu_features.h"
#include "values/value_ops.h"

namespace {

using zovix::AM;

// 2 MiB of lines of 20 to 99 letters and spaces, each ended by AM.
const std::string& Record() {
  // Built once, on the first call, and shared by the benchmarks below. They call Record() before
  // their timed loops, so building the text is not measured.
  static const std::string record = [] {
    std::string r;
    r.reserve(2 << 20);
    // A fixed seed and wrapping unsigned arithmetic give the same text on every run, so results
    // can be compared between runs.
    unsigned seed = 1;
    while (r.size() < (2u << 20)) {
      seed = seed * 1103515245 + 12345;
      // The high half is used because the low bits of such a generator repeat after short cycles.
      // The first step gives seed 1103527590, whose high half is 16838; 16838 % 80 is 38, so the
      // first line has 58 characters.
      const unsigned length = 20 + (seed >> 16) % 80;
      for (unsigned i = 0; i < length; ++i) {
        seed = seed * 1103515245 + 12345;
        // The literal holds 26 letters and 4 spaces, so an index of 0 to 29 never reaches its
        // terminating zero. If the literal changes, the 30 must change with it.
        r.push_back("abcdefghijklmnopqrstuvwxyz    "[(seed >> 16) % 30]);
      }
      r.push_back(AM);
    }
    // The last line can run past 2 MiB. Cutting it back keeps the size exact, but the record may
    // then end in the middle of a line, without a closing AM.
    r.resize(2 << 20);
    return r;
  }();
  return record;
}

// Call this after the timed loop, when the iteration count is final. It credits one whole record
// per iteration, so 500 iterations count as 500 * 2097152 bytes; a scan that stopped early would
// look faster than it is.
void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Record().size()));
}

void BM_IndexOfAbsent(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(zovix::IndexOf(record, "include"));
  Bytes(state);
}
BENCHMARK(BM_IndexOfAbsent);

// The C library's own search on the same text, for comparison.
void BM_LibraryMemmemAbsent(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) {
    // The 7 is the length of "include" and has to follow any change to that word. The word must
    // also match the one in BM_IndexOfAbsent for the two rates to be comparable.
    benchmark::DoNotOptimize(memmem(record.data(), record.size(), "include", 7));
  }
  Bytes(state);
}
BENCHMARK(BM_LibraryMemmemAbsent);

void BM_IndexOfAbsentOneByte(benchmark::State& state) {
  const std::string& record = Record();
  // The record has only lower-case letters, spaces and marks, so "Z" cannot be found and the
  // search has to cover the whole text.
  for (auto _ : state) benchmark::DoNotOptimize(zovix::IndexOf(record, "Z"));
  Bytes(state);
}
BENCHMARK(BM_IndexOfAbsentOneByte);

void BM_CountByteMarks(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(zovix::CountByte(record, AM));
  Bytes(state);
}
BENCHMARK(BM_CountByteMarks);

// Counting marks with one memchr call per line, for comparison.
void BM_MemchrLoopCount(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) {
    int64_t count = 0;
    const char* p = record.data();
    const char* const end = p + record.size();
    // Each call resumes one byte after the mark just counted. If that mark was the last byte, the
    // remaining length is 0, memchr returns null and the loop ends. A record of two lines with one
    // mark between them gives a count of 1.
    while ((p = static_cast<const char*>(std::memchr(p, AM, static_cast<size_t>(end - p))))) {
      ++count;
      ++p;
    }
    benchmark::DoNotOptimize(count);
  }
  Bytes(state);
}
BENCHMARK(BM_MemchrLoopCount);

void BM_CountFieldsMarks(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(zovix::CountFields(record, AM));
  Bytes(state);
}
BENCHMARK(BM_CountFieldsMarks);

void BM_ExtractLastLine(benchmark::State& state) {
  const std::string& record = Record();
  // The line count is taken outside the loop, so only Extract is timed.
  const int64_t last = zovix::CountFields(record, AM);
  for (auto _ : state) benchmark::DoNotOptimize(zovix::Extract(record, last));
  Bytes(state);
}
BENCHMARK(BM_ExtractLastLine);

void BM_FieldRangeDropFirstLine(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) {
    benchmark::DoNotOptimize(zovix::FieldRange(record, AM, 2, INT64_MAX));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FieldRangeDropFirstLine);

// Appending tags one by one, as the match finder builds hit_lines: the cost
// per append stays flat as the value grows.
void BM_StoreAtAppend(benchmark::State& state) {
  for (auto _ : state) {
    // A new value per iteration makes every round grow from empty. Items are single appends, so a
    // flat cost shows as about the same rate for 1000 and 100000.
    zovix::DynArray tags;
    for (int64_t i = 0; i < state.range(0); ++i) zovix::StoreAt(tags, -1, 0, 0, "000002");
    benchmark::DoNotOptimize(tags.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StoreAtAppend)->Arg(1000)->Arg(100000);

void BM_UpperCaseInPlace(benchmark::State& state) {
  // The function writes to its input, so it gets its own copy, as Record() is shared. The copy
  // carries over between iterations, so passes after the first run on text already converted.
  std::string copy = Record();
  for (auto _ : state) {
    zovix::UpperCaseInPlace(copy.data(), copy.size());
    // Makes the compiler assume the buffer is read afterwards, so that it cannot drop the stores
    // being measured.
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_UpperCaseInPlace);

void BM_ConvertUpperCase(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(zovix::Convert(record, "MCU"));
  Bytes(state);
}
BENCHMARK(BM_ConvertUpperCase);

void BM_ConvertPrintable(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(zovix::Convert(record, "MCPU"));
  Bytes(state);
}
BENCHMARK(BM_ConvertPrintable);

// The hand-written kernels beside two simpler forms of the same loops: a
// plain loop built once per path with a target attribute (chosen as
// cpu::ActivePath() says, so tests could still force each path), and the
// same loop with target_clones (chosen by the loader from the processor,
// which nothing can force). Arg: 2 AVX2, 1 SSE2, 0 portable; the clones
// take no path.
namespace candidates {

// XOR with this turns a line feed into AM, since x ^ (x ^ y) is y. Bytes that are not line feeds
// are XORed with 0 and stay as they are.
constexpr char kFlip = static_cast<char>('\n' ^ AM);

// The loop bodies are macros so that the variants of each loop compile the same text and differ
// only in their target. They rely on the parameter names of the enclosing function.
#define ZOVIX_LINE_FEEDS_LOOP                                             \
  for (std::size_t i = 0; i < size; ++i) {                                \
    data[i] = static_cast<char>(data[i] ^ (data[i] == '\n' ? kFlip : 0)); \
  }
// One unsigned comparison tests both ends of the range. For 'c', 99 - 97 is 2, below 26, so bit
// 0x20 is flipped and gives 'C'. For a space, 32 - 97 wraps to 191 and the byte is kept.
#define ZOVIX_UPPER_CASE_LOOP                                                              \
  for (std::size_t i = 0; i < size; ++i) {                                                 \
    const char c = in[i];                                                                  \
    out[i] = static_cast<char>(c ^ (static_cast<unsigned char>(c - 'a') < 26 ? 0x20 : 0)); \
  }
// Each comparison adds 0 or 1, which leaves no branch in the loop body. The macro returns, so
// nothing can follow it in a function.
#define ZOVIX_COUNT_LOOP                                        \
  std::size_t total = 0;                                        \
  for (std::size_t i = 0; i < size; ++i) total += data[i] == d; \
  return total;

// The attribute permits AVX2 instructions in this function alone; it must run only on a processor
// that has them.
__attribute__((target("avx2"))) void LineFeedsAvx2(char* data, std::size_t size) {
  ZOVIX_LINE_FEEDS_LOOP
}
// Without an attribute the build's baseline applies, which on x86-64 includes SSE2.
void LineFeedsSse2(char* data, std::size_t size) { ZOVIX_LINE_FEEDS_LOOP }
__attribute__((target_clones("avx2", "default"))) void LineFeedsClones(char* data,
                                                                       std::size_t size) {
  ZOVIX_LINE_FEEDS_LOOP
}
__attribute__((target("avx2"))) void UpperAvx2(const char* in, char* out, std::size_t size) {
  ZOVIX_UPPER_CASE_LOOP
}
void UpperSse2(const char* in, char* out, std::size_t size) { ZOVIX_UPPER_CASE_LOOP }
__attribute__((target_clones("avx2", "default"))) void UpperClones(const char* in, char* out,
                                                                   std::size_t size) {
  ZOVIX_UPPER_CASE_LOOP
}
__attribute__((target("avx2"))) std::size_t CountAvx2(const char* data, std::size_t size, char d){
    ZOVIX_COUNT_LOOP} std::size_t CountSse2(const char* data, std::size_t size, char d) {
  ZOVIX_COUNT_LOOP
}
__attribute__((target_clones("avx2", "default"))) std::size_t CountClones(const char* data,
                                                                          std::size_t size,
                                                                          char d) {
  ZOVIX_COUNT_LOOP
}

}  // namespace candidates

// Text with line feeds where Record() has marks.
std::string LineFeedText() {
  // Works on a copy, as Record() is shared. The record has no line feeds of its own, so the text
  // has exactly one for each mark.
  std::string text = Record();
  for (char& c : text) c = c == AM ? '\n' : c;
  return text;
}

void BM_LineFeedsHand(benchmark::State& state) {
  // Lives until the function returns, so the path chosen by the argument covers every timed pass.
  zovix::cpu::ScopedPath path(static_cast<zovix::cpu::Path>(state.range(0)));
  std::string text = LineFeedText();
  for (auto _ : state) {
    zovix::LineFeedsToMarks(text.data(), text.size());
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_LineFeedsHand)->Arg(2)->Arg(1)->Arg(0);

void BM_LineFeedsPlainLoop(benchmark::State& state) {
  // The first pass replaces all the line feeds. Later passes find none but still go through every
  // byte, XORing with 0, so crediting the full size stays right.
  std::string text = LineFeedText();
  for (auto _ : state) {
    // Tested once per 2 MiB pass, so the choice adds next to nothing to the time.
    if (state.range(0) == 2) {
      candidates::LineFeedsAvx2(text.data(), text.size());
    } else {
      candidates::LineFeedsSse2(text.data(), text.size());
    }
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_LineFeedsPlainLoop)->Arg(2)->Arg(1);

void BM_LineFeedsClones(benchmark::State& state) {
  std::string text = LineFeedText();
  for (auto _ : state) {
    candidates::LineFeedsClones(text.data(), text.size());
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_LineFeedsClones);

void BM_UpperCaseHand(benchmark::State& state) {
  zovix::cpu::ScopedPath path(static_cast<zovix::cpu::Path>(state.range(0)));
  const std::string& in = Record();
  // Must be as long as the input, because the copy writes through a bare pointer. It is allocated
  // once, outside the timing.
  std::string out(in.size(), ' ');
  for (auto _ : state) {
    zovix::UpperCaseCopy(in.data(), out.data(), in.size());
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_UpperCaseHand)->Arg(2)->Arg(1)->Arg(0);

void BM_UpperCasePlainLoop(benchmark::State& state) {
  const std::string& in = Record();
  std::string out(in.size(), ' ');
  for (auto _ : state) {
    if (state.range(0) == 2) {
      candidates::UpperAvx2(in.data(), out.data(), in.size());
    } else {
      candidates::UpperSse2(in.data(), out.data(), in.size());
    }
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_UpperCasePlainLoop)->Arg(2)->Arg(1);

void BM_UpperCaseClones(benchmark::State& state) {
  const std::string& in = Record();
  std::string out(in.size(), ' ');
  for (auto _ : state) {
    candidates::UpperClones(in.data(), out.data(), in.size());
    benchmark::ClobberMemory();
  }
  Bytes(state);
}
BENCHMARK(BM_UpperCaseClones);

void BM_CountMarksHand(benchmark::State& state) {
  zovix::cpu::ScopedPath path(static_cast<zovix::cpu::Path>(state.range(0)));
  const std::string& record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(zovix::CountByte(record, AM));
  Bytes(state);
}
BENCHMARK(BM_CountMarksHand)->Arg(2)->Arg(1)->Arg(0);

void BM_CountMarksPlainLoop(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) {
    benchmark::DoNotOptimize(state.range(0) == 2
                                 ? candidates::CountAvx2(record.data(), record.size(), AM)
                                 : candidates::CountSse2(record.data(), record.size(), AM));
  }
  Bytes(state);
}
BENCHMARK(BM_CountMarksPlainLoop)->Arg(2)->Arg(1);

void BM_CountMarksClones(benchmark::State& state) {
  const std::string& record = Record();
  for (auto _ : state) {
    benchmark::DoNotOptimize(candidates::CountClones(record.data(), record.size(), AM));
  }
  Bytes(state);
}
BENCHMARK(BM_CountMarksClones);

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that an unoptimised build can warn first, on
// standard error and apart from the results. Initialize removes the flags it knows; whatever is
// left counts as unrecognised and ends the program with status 1.
int main(int argc, char** argv) {
#if !defined(__OPTIMIZE__)
  std::fprintf(stderr, "WARNING: built without optimisation; the numbers mean little\n");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
