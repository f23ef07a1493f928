// Runs a whole command for a test and captures what it wrote: the one
// runner of the tests, in-process and through the executables.
//
// RunTrawl runs the trawl command in this process through the real host
// layer, with standard output and standard error going to temporary files
// and standard input read from a given text; RunBody runs a small test body
// the same way in place of the command. RunExecutable runs a program of the
// build (build/bin/trawl, build/bin/zvx) as a child process.
#ifndef TESTS_SUPPORT_COMMAND_RUNNER_H_
#define TESTS_SUPPORT_COMMAND_RUNNER_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zovix {
class Host;
class OsCalls;
}  // namespace zovix

namespace trawl::testing {

struct RunOutput {
  std::string out;  // standard output
  std::string err;  // standard error (empty when merged)
  int status = -1;  // exit status
};

struct RunOptions {
  std::string input;                               // standard input
  std::map<std::string, std::string> environment;  // host settings
  std::string working_directory;                   // "" keeps the current one
  bool merge_err_into_out = false;                 // one stream, to check ordering
  bool out_is_terminal = false;                    // what the host is told
  bool in_is_terminal = false;
  zovix::OsCalls* os = nullptr;  // fault injection
  int fail_out_writes = 0;  // an errno: every write to standard output fails with it (in-process)

  RunOptions& Env(std::map<std::string, std::string> env) {
    environment = std::move(env);
    return *this;
  }
  RunOptions& Input(std::string text) {
    input = std::move(text);
    return *this;
  }
  RunOptions& Merged() {
    merge_err_into_out = true;
    return *this;
  }
};

inline RunOptions WithEnv(std::map<std::string, std::string> env) {
  return RunOptions().Env(std::move(env));
}

// words are the arguments after the command name.
RunOutput RunTrawl(const std::vector<std::string>& words, const RunOptions& options = {});

// A test body run in place of the command, with the host it is given.
using HostBody = std::function<void(zovix::Host&)>;

// Runs body as a whole command through the real host; words are all the
// command words, the command name first.
RunOutput RunBody(HostBody body, const RunOptions& options = {},
                  const std::vector<std::string>& words = {"trawl"});

// For tests that call the host's RunHosted with streams of their own: the
// entry point that runs the body CurrentBody() points at.
HostBody*& CurrentBody();
int BodyEntry(zovix::Host* host, void* start_argument);

// Runs build/bin/<program> with the arguments, environment added to the
// current one (a value of "\x01unset" removes a variable), input on stdin.
RunOutput RunExecutable(const std::string& program, const std::vector<std::string>& args,
                        const RunOptions& options = {});

// Path of a program of the build: TRAWL_BIN_DIR/<program>.
std::string BuildProgram(const std::string& program);

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_COMMAND_RUNNER_H_
