// Runs a small test body as a whole command through the real host
// (RunHosted), with standard output and standard error captured in files.
#ifndef TESTS_HOST_HOST_RUNNER_H_
#define TESTS_HOST_HOST_RUNNER_H_

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/os_calls.h"
#include "host/run.h"
#include "tests/support/scratch_file.h"
#include "tests/support/temp_tree.h"

namespace trawl::testing {

using HostBody = std::function<void(zovix::Host&)>;

struct HostRun {
  std::string out;
  std::string err;  // "" when merged into out
  int status = -1;
};

struct HostRunOptions {
  std::map<std::string, std::string> environment;
  std::string input;
  bool merge_err_into_out = false;
  bool in_tty = false;
  bool out_tty = false;
  zovix::OsCalls* os = nullptr;
  int fail_out_writes = 0;  // an errno: every write to standard output fails with it
  std::vector<std::string> words{"trawl"};

  HostRunOptions& Env(std::map<std::string, std::string> env) {
    environment = std::move(env);
    return *this;
  }
  HostRunOptions& Input(std::string text) {
    input = std::move(text);
    return *this;
  }
  HostRunOptions& Merged() {
    merge_err_into_out = true;
    return *this;
  }
};

inline HostRunOptions WithEnv(std::map<std::string, std::string> env) {
  return HostRunOptions().Env(std::move(env));
}

inline HostBody*& CurrentBody() {
  static HostBody* body = nullptr;
  return body;
}

inline int BodyEntry(zovix::Host* host, void*) {
  (*CurrentBody())(*host);
  return 0;
}

// The run's standard streams are scratch files.
using CaptureFile = ScratchFile;

inline zovix::HostStreams::Tty Tty(bool yes) {
  return yes ? zovix::HostStreams::Tty::kYes : zovix::HostStreams::Tty::kNo;
}

// An OsCalls that fails every write to one descriptor with an error code.
class FailingWrites : public zovix::RealOsCalls {
 public:
  FailingWrites(int fd, int code) : fd_(fd), code_(code) {}
  ssize_t Write(int fd, const void* buffer, size_t count) override {
    if (fd == fd_) {
      errno = code_;
      return -1;
    }
    return RealOsCalls::Write(fd, buffer, count);
  }
 private:
  int fd_;
  int code_;
};

inline HostRun RunBody(HostBody body, const HostRunOptions& options = {}) {
  CaptureFile in(options.input), out, err;
  zovix::HostSettings settings;
  settings.environment = options.environment;
  zovix::HostStreams streams;
  streams.in_fd = in.fd();
  streams.out_fd = out.fd();
  streams.err_fd = options.merge_err_into_out ? out.fd() : err.fd();
  streams.in_tty = Tty(options.in_tty);
  streams.out_tty = Tty(options.out_tty);
  FailingWrites failing(out.fd(), options.fail_out_writes);
  zovix::OsCalls* os = options.fail_out_writes != 0 ? &failing : options.os;
  CurrentBody() = &body;
  HostRun run;
  run.status = zovix::RunHosted(&BodyEntry, options.words, settings, streams, os).status;
  CurrentBody() = nullptr;
  run.out = out.Contents();
  if (!options.merge_err_into_out) run.err = err.Contents();
  return run;
}

}  // namespace trawl::testing

#endif  // TESTS_HOST_HOST_RUNNER_H_
