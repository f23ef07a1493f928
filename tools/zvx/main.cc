// zvx: the admin tool for hashed files. Sets up the process and hands the
// command line to tools/zvx/command_line.cc.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/files/name_resolver.h"
#include "tools/zvx/command_line.h"
#include "tools/zvx/console.h"

int main(int argc, char** argv) {
  // A closed output pipe must fail the write with EPIPE, which ends the
  // output quietly, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  zvx::ProcessConsole console;
  zvx::Context context{console};
  if (const char* file_path = std::getenv("ZOVIX_FILEPATH")) {
    context.folders = zovix::SplitFilePath(file_path);
  }
  const int status = zvx::RunCommandLine(context, std::vector<std::string>(argv + 1, argv + argc));
  return console.Finish(status);
}
