/*
 * Sets up one run around a command's entry point and takes it down again. The environment is
 * copied into settings first; RunHosted then ignores SIGPIPE, finds out which streams are
 * terminals, resolves the configuration from both, and lets a HostImpl run the entry. Terminal
 * queries and signal changes go through the OsCalls given, so a caller can replace them.
 */
#include "host/run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "host/core/host_config.h"
#include "host/core/host_impl.h"
#include "host/os_calls.h"

namespace zovix {
namespace {

// The variables the host reads (see docs/host.md).
constexpr const char* kVariables[] = {"COLUMNS",
                                      "LINES",
                                      "ZOVIX_TITLE",
                                      "ZOVIX_SELECT_LIST",
                                      "ZOVIX_FILEPATH",
                                      "ZOVIX_PRINTER",
                                      "ZOVIX_PRINTER_WIDTH",
                                      "ZOVIX_PRINTER_DEPTH",
                                      "SOURCE_DATE_EPOCH",
                                      "ZOVIX_THREADS",
                                      "ZOVIX_SIZE_LIMIT",
                                      "PATH",
                                      "TMPDIR",
                                      "ZOVIX_COLOR",
                                      "NO_COLOR",
                                      "TERM",
                                      "ZOVIX_ELAPSED_NS"};

// A fixed answer wins without a system call. When asked, only 1 counts as yes, so a failed query
// means no terminal.
bool IsTerminal(OsCalls& os, HostStreams::Tty tty, int fd) {
  switch (tty) {
    case HostStreams::Tty::kYes:
      return true;
    case HostStreams::Tty::kNo:
      return false;
    case HostStreams::Tty::kAsk:
      break;
  }
  return os.IsTerminal(fd) == 1;
}

// Writes to a closed pipe must fail with EPIPE, not kill the process; the
// previous disposition comes back when the run is over.
class IgnoreSigpipe {
 public:
  explicit IgnoreSigpipe(OsCalls& os) : os_(os) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // When this fails, saved_ holds no real disposition, and the destructor must not install it.
    saved_ok_ = os_.SignalAction(SIGPIPE, &ignore, &saved_) == 0;
  }
  ~IgnoreSigpipe() {
    if (saved_ok_) os_.SignalAction(SIGPIPE, &saved_, nullptr);
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  OsCalls& os_;
  struct sigaction saved_ {};
  bool saved_ok_ = false;
};

}  // namespace

HostSettings HostSettings::FromEnvironment() {
  HostSettings settings;
  for (const char* name : kVariables) {
    // A variable that is unset gets no entry, while one set to nothing gets an empty one, so the
    // two stay distinct.
    if (const char* value = std::getenv(name)) settings.environment[name] = value;
  }
  return settings;
}

RunResult RunHosted(EntryPoint entry, const std::vector<std::string>& words,
                    const HostSettings& settings, const HostStreams& streams, OsCalls* os) {
  OsCalls& calls = os != nullptr ? *os : RealOsCalls::Instance();
  // Declared before the host, so it is destroyed after it: output the host flushes while it ends
  // still gets EPIPE. The disposition belongs to the whole process, not to this thread.
  IgnoreSigpipe sigpipe(calls);
  const bool in_tty = IsTerminal(calls, streams.in_tty, streams.in_fd);
  const bool out_tty = IsTerminal(calls, streams.out_tty, streams.out_fd);
  // Standard error merged into standard output is what standard output is.
  const bool err_tty =
      streams.err_fd == streams.out_fd ? out_tty : calls.IsTerminal(streams.err_fd) == 1;
  // The size is read only from a terminal; otherwise an empty TerminalSize is passed.
  const HostConfig config = ResolveConfig(
      settings, out_tty, out_tty ? ReadTerminalSize(calls, streams.out_fd) : TerminalSize{},
      std::time(nullptr));
  RunResult result;
  {
    // The inner block destroys the host, and so releases what it holds, before RunHosted returns;
    // the status is kept outside it.
    HostImpl host(words, config, streams, in_tty, out_tty, err_tty, calls);
    result.status = host.Run(entry);
  }
  return result;
}

}  // namespace zovix
