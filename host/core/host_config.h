// The host's settings for one run, resolved from HostSettings and from what
// the standard streams are.
#ifndef ZOVIX_HOST_CORE_HOST_CONFIG_H_
#define ZOVIX_HOST_CORE_HOST_CONFIG_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "host/files/database_files.h"
#include "host/output/heading.h"
#include "host/output/print_job.h"
#include "host/output/window_size.h"
#include "host/parallel/thread_count.h"
#include "host/run.h"

namespace zovix {

// The text of system item 100 when ZOVIX_TITLE is not set.
inline constexpr std::string_view kDefaultTitle = "- Zovix text search";
inline constexpr int kDefaultWidth = 80;
inline constexpr int kDefaultTerminalDepth = 24;
inline constexpr int kDefaultPrinterWidth = 132;
inline constexpr int kDefaultPrinterDepth = 66;
// The largest page width or depth taken from a setting or a terminal
// (kMaxPageSize, host/output/window_size.h): a larger setting gets one
// warning and this bound.
// The latest SOURCE_DATE_EPOCH taken, 9999-12-31 23:59:59 UTC, so that the
// year keeps four digits; a later, negative or malformed value gets one
// warning and the current time is used.
inline constexpr long long kMaxSourceDateEpoch = 253'402'300'799;

struct HostConfig {
  int terminal_width = kDefaultWidth;
  int terminal_depth = 0;  // 0: no page breaks
  int printer_width = kDefaultPrinterWidth;
  int printer_depth = kDefaultPrinterDepth;
  std::string title{kDefaultTitle};
  // Highlights on the terminal: ZOVIX_COLOR "always" or "never" decides;
  // otherwise (unset, "auto" or anything else) on when standard output is a
  // terminal, TERM is set and not "dumb", and NO_COLOR is unset or empty.
  bool colour = false;
  HeadingClock clock;
  PrintJobSettings printer;
  DatabaseFilesSettings files;
  ThreadCount threads;  // ZOVIX_THREADS, or the processors the run may use
  // ZOVIX_ELAPSED_NS: the elapsed time every run reports, in nanoseconds,
  // for reproducible output; -1 when unset (the time measured).
  int64_t fixed_elapsed_ns = -1;
  // ZOVIX_SIZE_LIMIT: bytes, with a K, M or G after the number for KiB, MiB
  // or GiB; 0 for no limit. Anything else gets one warning and the default.
  int64_t size_limit = kDefaultSizeLimit;
  // One line each (without the command name) about a setting that was not
  // taken as given; written to standard error when the run starts.
  std::vector<std::string> warnings;
};

// out_is_terminal: standard output is a terminal; size: its reported size.
// now: the current time, used when SOURCE_DATE_EPOCH is not set.
HostConfig ResolveConfig(const HostSettings& settings, bool out_is_terminal, TerminalSize size,
                         std::time_t now);

// A setting as a positive integer, or 0 when absent, not a number, or not
// positive. A number above kMaxPageSize gives kMaxPageSize and a line in
// warnings.
int PositiveSetting(const HostSettings& settings, const std::string& name,
                    std::vector<std::string>& warnings);

// A size as ZOVIX_SIZE_LIMIT gives it: decimal digits, then at most one of
// K, M, G (either case) for 1024, 1024^2, 1024^3. False for anything else,
// a size that does not fit in 63 bits included.
bool ParseSize(std::string_view text, int64_t& bytes);

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_HOST_CONFIG_H_
