// A zvx console that keeps what a command writes, for tests that run the
// commands in this process. A write can be made to fail with an errno.
#ifndef TESTS_ZVX_CAPTURED_CONSOLE_H_
#define TESTS_ZVX_CAPTURED_CONSOLE_H_

#include <cerrno>
#include <string>
#include <string_view>

#include "tools/zvx/console.h"

namespace zvx::testing {

class CapturedConsole : public Console {
 public:
  explicit CapturedConsole(bool terminal = false) : Console(terminal, terminal) {}
  std::string out;
  std::string err;
  int fail_writes_with = 0;  // errno of every output write; 0 none

 protected:
  bool WriteOut(std::string_view bytes) override {
    if (fail_writes_with != 0) {
      errno = fail_writes_with;
      return false;
    }
    out.append(bytes);
    return true;
  }
  void WriteErr(std::string_view bytes) override { err.append(bytes); }
};

}  // namespace zvx::testing

#endif  // TESTS_ZVX_CAPTURED_CONSOLE_H_
