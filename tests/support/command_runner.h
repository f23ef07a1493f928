// Runs a whole trawl command for a test and captures what it wrote.
//
// RunTrawl runs the command in this process through the real host layer,
// with standard output and standard error going to temporary files and
// standard input read from a given text. RunExecutable runs a program of the
// build (build/bin/trawl, build/bin/zvx) as a child process.
#ifndef TESTS_SUPPORT_COMMAND_RUNNER_H_
#define TESTS_SUPPORT_COMMAND_RUNNER_H_

#include <map>
#include <string>
#include <vector>

namespace zovix {
class OsCalls;
}

namespace trawl::testing {

struct RunOutput {
  std::string out;  // standard output
  std::string err;  // standard error (empty when merged)
  int status = -1;  // exit status
};

struct RunOptions {
  std::string input;                              // standard input
  std::map<std::string, std::string> environment; // host settings
  std::string working_directory;                  // "" keeps the current one
  bool merge_err_into_out = false;                // one stream, to check ordering
  bool out_is_terminal = false;                   // what the host is told
  bool in_is_terminal = false;
  zovix::OsCalls* os = nullptr;                   // fault injection
};

// words are the arguments after the command name.
RunOutput RunTrawl(const std::vector<std::string>& words, const RunOptions& options = {});

// Runs build/bin/<program> with the arguments, environment added to the
// current one (a value of "\x01unset" removes a variable), input on stdin.
RunOutput RunExecutable(const std::string& program, const std::vector<std::string>& args,
                        const RunOptions& options = {});

// Path of a program of the build: TRAWL_BIN_DIR/<program>.
std::string BuildProgram(const std::string& program);

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_COMMAND_RUNNER_H_
