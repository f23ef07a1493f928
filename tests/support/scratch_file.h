// A temporary file in /tmp for a run's standard streams, removed at the end
// of its scope.
#ifndef TESTS_SUPPORT_SCRATCH_FILE_H_
#define TESTS_SUPPORT_SCRATCH_FILE_H_

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/temp_tree.h"

namespace trawl::testing {

class ScratchFile {
 public:
  // The file holds content, and its offset is back at the start.
  explicit ScratchFile(std::string_view content = {}) {
    char name[] = "/tmp/trawl-test-XXXXXX";
    fd_ = mkstemp(name);
    if (fd_ < 0) throw std::runtime_error("mkstemp failed");
    path_ = name;
    if (!content.empty() &&
        write(fd_, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      throw std::runtime_error("cannot write scratch file");
    }
    lseek(fd_, 0, SEEK_SET);
  }
  ~ScratchFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  int fd() const { return fd_; }
  std::string Contents() const { return ReadFile(path_); }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_SCRATCH_FILE_H_
