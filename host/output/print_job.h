// Handing over the print job when a run ends. Every system call, the
// process it starts included, goes through OsCalls.
//
// The destination is ZOVIX_PRINTER: "file:PATH" appends the job to PATH;
// any other text is a command line, run by /bin/sh -c, that receives the
// job on its standard input (its own output goes to standard error, never
// into the report). Unset, the job goes to "lp -s" when lp is on PATH (run directly, no shell),
// else into a spool file whose path is reported.
//
// A job is never lost: when the hand-over fails, the job is written to a
// spool file (in TMPDIR, else /tmp, else the current folder) and its path
// reported with the reason.
#ifndef ZOVIX_HOST_OUTPUT_PRINT_JOB_H_
#define ZOVIX_HOST_OUTPUT_PRINT_JOB_H_

#include <string>
#include <string_view>

#include "host/core/error_stream.h"
#include "host/os_calls.h"

namespace zovix {

struct PrintJobSettings {
  bool destination_set = false;  // ZOVIX_PRINTER is set
  std::string destination;       // ZOVIX_PRINTER
  std::string search_path;       // PATH, to find lp
  std::string spool_folder;      // TMPDIR, "" for /tmp
};

// Hands the job over, reporting on errors. `command` names the command in
// the messages; `err_fd` receives a print command's own output. True when
// the job reached its destination or the default spool file; false when a
// hand-over failed (the job then is in a spool file if at all possible).
bool HandOverPrintJob(std::string_view job, const PrintJobSettings& settings,
                      std::string_view command, OsCalls& os, ErrorStream& errors, int err_fd);

// The path of the executable `name` in the first of the colon-separated
// folders that holds one, "" when none does.
std::string FindOnSearchPath(std::string_view search_path, std::string_view name, OsCalls& os);

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_PRINT_JOB_H_
