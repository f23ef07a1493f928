// Paged output: lines per second through Host::PrintLine to a file, to a
// terminal (the escaping on, output still to a file) and to the printer,
// against writing the same bytes with an fwrite loop.
//
//   build/bin/paged_output_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/run.h"

namespace {

constexpr int kLines = 1'000'000;
constexpr std::string_view kLine = "0042 a short line of the report";

struct Scratch {
  Scratch() {
    char name[] = "/tmp/paged-output-bench-XXXXXX";
    fd = mkstemp(name);
    if (fd < 0) std::abort();
    path = name;
  }
  ~Scratch() {
    close(fd);
    unlink(path.c_str());
  }
  void Reset() const {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
  }
  int fd = -1;
  std::string path;
};

enum class Device { kFile, kTerminal, kPrinter };

bool g_heading = false;
bool g_printer = false;

int PrintLines(zovix::Host* host, void*) {
  if (g_printer) host->SetPrinter(1);
  if (g_heading) host->SetHeading("trawl bench  'T' Page 'PL'");
  for (int i = 0; i < kLines; ++i) host->PrintLine(kLine);
  return 0;  // returning ends the run as StopRun does
}

void RunHost(benchmark::State& state, bool heading, Device device) {
  Scratch out, err;
  g_heading = heading;
  g_printer = device == Device::kPrinter;
  zovix::HostSettings settings;
  settings.environment = {{"SOURCE_DATE_EPOCH", "1700000000"}, {"ZOVIX_PRINTER", "file:/dev/null"}};
  if (heading) settings.environment["LINES"] = "66";
  zovix::HostStreams streams;
  streams.in_fd = err.fd;
  streams.out_fd = out.fd;
  streams.err_fd = err.fd;
  streams.in_tty = zovix::HostStreams::Tty::kNo;
  // A terminal on standard output turns the escaping on; standard input is
  // no terminal, so there is never a pause.
  streams.out_tty =
      device == Device::kTerminal ? zovix::HostStreams::Tty::kYes : zovix::HostStreams::Tty::kNo;
  for (auto _ : state) {
    out.Reset();
    const int status = zovix::RunHosted(&PrintLines, {"trawl"}, settings, streams).status;
    if (status != 0) state.SkipWithError("the run failed");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_PrintLine(benchmark::State& state) { RunHost(state, false, Device::kFile); }
void BM_PrintLineUnderHeading(benchmark::State& state) { RunHost(state, true, Device::kFile); }
void BM_PrintLineToTerminal(benchmark::State& state) { RunHost(state, true, Device::kTerminal); }
void BM_PrintLineToPrinter(benchmark::State& state) { RunHost(state, true, Device::kPrinter); }

void BM_FwriteLoop(benchmark::State& state) {
  Scratch out;
  const std::string line = std::string(kLine) + "\n";
  for (auto _ : state) {
    out.Reset();
    FILE* file = fdopen(dup(out.fd), "w");
    for (int i = 0; i < kLines; ++i) {
      std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_FwriteLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLineUnderHeading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLineToTerminal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintLineToPrinter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
