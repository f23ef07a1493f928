// An ErrorSink that keeps the lines a host service writes, for tests that
// call the service directly instead of running a whole command.
#ifndef TESTS_SUPPORT_CAPTURED_ERRORS_H_
#define TESTS_SUPPORT_CAPTURED_ERRORS_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/core/error_sink.h"

namespace trawl::testing {

struct CapturedErrors : zovix::ErrorSink {
  void ErrorLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;  // in the order written, without line ends
};

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_CAPTURED_ERRORS_H_
