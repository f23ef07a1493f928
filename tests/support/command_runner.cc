/*
 * Runs code under test and hands back its exit status and what it wrote, either inside the test
 * process or as a child program. RunTrawl and RunBody both go through RunEntry, which puts scratch
 * files in place of the streams and calls zovix::RunHosted. RunBody's callable travels in the
 * pointer behind CurrentBody, because the entry is a plain function pointer, so two bodies must
 * not run at the same time. RunExecutable instead spawns a program, waits for it and then reads
 * its files.
 */
#include "tests/support/command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/os_calls.h"
#include "host/run.h"
#include "tests/support/scratch_file.h"
#include "tests/support/temp_tree.h"
#include "trawl/entry.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace trawl::testing {
namespace {

// Changes the current directory for the lifetime of the object.
class DirectoryScope {
 public:
  explicit DirectoryScope(const std::string& dir) {
    // With saved_ left empty the destructor changes nothing either.
    if (dir.empty()) return;
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) throw std::runtime_error("getcwd failed");
    saved_ = buf;
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
  }
  ~DirectoryScope() {
    // A destructor cannot report the failure by throwing, and going on would leave later tests in
    // the wrong directory.
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) std::abort();
  }

 private:
  std::string saved_;
};

zovix::HostStreams::Tty TtyOf(bool yes) {
  return yes ? zovix::HostStreams::Tty::kYes : zovix::HostStreams::Tty::kNo;
}

// An OsCalls that fails every write to one descriptor with an error code.
class FailingWrites : public zovix::ForwardingOsCalls {
 public:
  FailingWrites(int fd, int code) : fd_(fd), code_(code) {}
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    // When standard error is merged into standard output both share this descriptor, so error
    // output fails too.
    if (fd == fd_) {
      errno = code_;
      return -1;
    }
    return ForwardingOsCalls::Write(fd, buffer, count);
  }

 private:
  int fd_;
  int code_;
};

// Runs entry under the real host with the options' streams and settings.
RunOutput RunEntry(int (*entry)(zovix::Host*, void*), const std::vector<std::string>& words,
                   const RunOptions& options) {
  ScratchFile in(options.input), out, err;
  // The current directory belongs to the whole process, so other threads see the change until this
  // scope ends.
  DirectoryScope scope(options.working_directory);
  zovix::HostSettings settings;
  // Only the options' entries are passed; RunExecutable instead lays them over the process's own
  // environment.
  settings.environment = options.environment;
  zovix::HostStreams streams;
  streams.in_fd = in.fd();
  streams.out_fd = out.fd();
  streams.err_fd = options.merge_err_into_out ? out.fd() : err.fd();
  streams.in_tty = TtyOf(options.in_is_terminal);
  streams.out_tty = TtyOf(options.out_is_terminal);
  FailingWrites failing(out.fd(), options.fail_out_writes);
  // A failure code takes precedence over any OsCalls given in the options.
  zovix::OsCalls* os = options.fail_out_writes != 0 ? &failing : options.os;
  RunOutput result;
  result.status = zovix::RunHosted(entry, words, settings, streams, os).status;
  result.out = out.Contents();
  if (!options.merge_err_into_out) result.err = err.Contents();
  return result;
}

}  // namespace

RunOutput RunTrawl(const std::vector<std::string>& words, const RunOptions& options) {
  std::vector<std::string> all{"trawl"};
  all.insert(all.end(), words.begin(), words.end());
  return RunEntry(&trawl::Entry, all, options);
}

// Returns a reference to the pointer so that callers can set it before a run and clear it
// afterwards.
HostBody*& CurrentBody() {
  static HostBody* body = nullptr;
  return body;
}

int BodyEntry(zovix::Host* host, void*) {
  (*CurrentBody())(*host);
  return 0;
}

RunOutput RunBody(HostBody body, const RunOptions& options, const std::vector<std::string>& words) {
  // The body is this function's own parameter, so it outlives the run that uses the pointer.
  CurrentBody() = &body;
  RunOutput result = RunEntry(&BodyEntry, words, options);
  CurrentBody() = nullptr;
  return result;
}

std::string BuildProgram(const std::string& program) {
  return std::string(TRAWL_BIN_DIR) + "/" + program;
}

RunOutput RunExecutable(const std::string& program, const std::vector<std::string>& args,
                        const RunOptions& options) {
  ScratchFile in(options.input), out, err;
  std::string path = program.find('/') == std::string::npos ? BuildProgram(program) : program;

  // Environment: the current one with the overrides applied.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.environment) {
    // This marker removes the variable, whereas an empty value keeps it set but empty.
    if (value == "\x01unset") {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into env_strings, which must be complete by now: adding to it could move the
  // strings.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd(), 1);
  // Merged output goes through one open file with a shared offset, so it keeps the order in which
  // it was written.
  posix_spawn_file_actions_adddup2(&actions, options.merge_err_into_out ? out.fd() : err.fd(), 2);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunOutput result;
  // posix_spawn returns its error code instead of setting errno, so rc is what strerror gets.
  if (rc != 0) {
    result.err = std::string("cannot start ") + path + ": " + std::strerror(rc);
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // Death by a signal is reported as shells do it: signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = out.Contents();
  if (!options.merge_err_into_out) result.err = err.Contents();
  return result;
}

}  // namespace trawl::testing
