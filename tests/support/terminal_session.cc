/*
 * Runs a program in a child process on a new pseudo-terminal and records what it shows. The parent
 * holds the master side: one loop collects output, makes the replies whose text has appeared, and
 * checks whether the child has ended. The parent also keeps the slave side open throughout, so the
 * terminal's modes can be read before the fork and again after the program has gone.
 */
#include "tests/support/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tests/support/command_runner.h"
#include "tests/support/scratch_file.h"

extern char** environ;

namespace trawl::testing {
namespace {

// A program that has not ended after this long is taken to hang: it is
// killed and the run reports ended = false. Only a guard against a stuck
// test, never a measure of speed.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Only the input, output and local flags and the VMIN and VTIME settings count; a change to the
// control flags or to another control character goes unnoticed.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

std::vector<std::string> Environment(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : overrides) {
    if (value == "\x01unset") {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The result points into the strings themselves, so the vector must outlive it and stay unchanged.
// The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const TerminalOptions& options) {
  const std::string path = program.find('/') == std::string::npos ? BuildProgram(program) : program;
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.columns);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  termios before{};
  tcgetattr(slave, &before);
  ScratchFile out;

  // Everything the child needs is built before the fork.
  std::vector<std::string> env_strings = Environment(options.environment);
  std::vector<char*> envp = Pointers(env_strings);
  std::vector<std::string> argv_strings{path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argv_strings);
  const int out_fd = options.out_to_file ? out.fd() : slave;

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // A process can take a controlling terminal only as the leader of a session that has none, so
    // setsid must come before TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(out_fd, 1);
    dup2(slave, 2);
    close(master);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
      _exit(126);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  TerminalRun run;
  std::size_t scanned = 0;
  int wait_status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    // Set before the wait below, so the pass after the child's end still drains the terminal, with
    // no poll delay, and only then leaves the loop.
    const bool last_look = exited;
    while (poll(&p, 1, last_look ? 0 : 20) == 1 && (p.revents & POLLIN) != 0) {
      char block[4096];
      const ssize_t n = read(master, block, sizeof block);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (block[i] != '\r') run.screen.push_back(block[i]);
      }
    }
    while (run.replies_made < options.replies.size()) {
      const Reply& reply = options.replies[run.replies_made];
      const std::size_t at = run.screen.find(reply.after, scanned);
      if (at == std::string::npos) break;
      // Moving past the match lets equal prompts be answered in turn. With "Name? Name? " on the
      // screen and two replies waiting for "Name? ", the first matches at 0 and sets scanned to 6,
      // the second matches at 6 and sets it to 12.
      scanned = at + reply.after.size();
      ++run.replies_made;
      if (reply.resize_rows != 0) {
        struct winsize resized {};
        resized.ws_row = static_cast<unsigned short>(reply.resize_rows);
        resized.ws_col = static_cast<unsigned short>(reply.resize_columns);
        ioctl(master, TIOCSWINSZ, &resized);
      }
      if (reply.signal != 0) {
        kill(pid, reply.signal);
      } else if (write(master, reply.keys.data(), reply.keys.size()) < 0) {
        break;
      }
    }
    if (last_look) break;
    if (waitpid(pid, &wait_status, WNOHANG) == pid) {
      exited = true;
      run.ended = true;
      continue;  // one more look for what it wrote last
    }
    // The deadline counts from the start of the run and output does not extend it. ended stays
    // false here, which tells this kill from a program's own end.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      exited = true;
    }
  }
  // An exit code is kept as it is; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  termios after{};
  tcgetattr(slave, &after);
  run.modes_restored = SameModes(before, after);
  close(master);
  close(slave);
  // Read before returning, since the scratch file is deleted when out goes out of scope.
  if (options.out_to_file) run.out = out.Contents();
  return run;
}

}  // namespace trawl::testing
