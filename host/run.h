// Running one command under the host: used by the launcher and by tests.
//
// RunHosted builds the host for one run from its settings and streams, calls
// the command's entry point, and returns the exit status once the command
// has ended through one of the ending services (or returned, which the host
// treats as StopRun). Everything the run opened is released before it
// returns, the print job handed over, all output flushed.
#ifndef ZOVIX_HOST_RUN_H_
#define ZOVIX_HOST_RUN_H_

#include <map>
#include <string>
#include <vector>

#include "host/host.h"

namespace zovix {

// The command's entry point, as the module exports it under the name
// zovixMainFunctionPointer.
using EntryPoint = int (*)(Host* context, void* start_argument);
inline constexpr const char* kEntrySymbol = "zovixMainFunctionPointer";

// The host's settings, read from the environment by FromEnvironment; tests
// fill them by hand. docs/host.md describes each variable.
struct HostSettings {
  // The variables the host reads: COLUMNS, LINES, ZOVIX_TITLE,
  // ZOVIX_SELECT_LIST, ZOVIX_FILEPATH, ZOVIX_PRINTER, ZOVIX_PRINTER_WIDTH,
  // ZOVIX_PRINTER_DEPTH, SOURCE_DATE_EPOCH, ZOVIX_THREADS, ZOVIX_ELAPSED_NS, ZOVIX_SIZE_LIMIT, PATH
  // (to find lp), TMPDIR (for spool files). Absent keys take the defaults (docs/host.md).
  std::map<std::string, std::string> environment;

  static HostSettings FromEnvironment();
};

// The three standard streams of a run. The host never closes them.
struct HostStreams {
  int in_fd = 0;
  int out_fd = 1;
  int err_fd = 2;
  // Whether each stream is a terminal; by default asked with isatty.
  enum class Tty { kAsk, kYes, kNo };
  Tty in_tty = Tty::kAsk;
  Tty out_tty = Tty::kAsk;
};

// The system calls the host makes, behind an interface so that tests can
// make any of them fail (host/os_calls.h). nullptr means the real ones.
class OsCalls;

struct RunResult {
  int status = 0;
};

// Runs the command `entry` with the command words `words` (the command name
// first, then one word per argument, bytes unchanged).
RunResult RunHosted(EntryPoint entry, const std::vector<std::string>& words,
                    const HostSettings& settings, const HostStreams& streams,
                    OsCalls* os = nullptr);

}  // namespace zovix

#endif  // ZOVIX_HOST_RUN_H_
