// The zvx command line: the table of commands (written once: the help
// text, each usage line and the argument checks all come from it), the
// parse, and the run of one whole command line.
//
// A new command is one row of the table in command_line.cc.
#ifndef ZOVIX_TOOLS_ZVX_COMMAND_LINE_H_
#define ZOVIX_TOOLS_ZVX_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "tools/zvx/commands.h"

namespace zvx {

// The version of zvx, the project's version.
const char* Version();

// The text of zvx --help.
std::string HelpText();

// Runs the command line (the words after "zvx") and returns the exit
// status. A wrong command line is one error line saying what is wrong and
// then the usage line, on the error stream, and kExitFailed. Out of memory
// is one error line and kExitFailed.
int RunCommandLine(const Context& c, const std::vector<std::string>& args);

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_COMMAND_LINE_H_
