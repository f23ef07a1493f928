// Error lines written to a Host's standard error as the command's own lines
// go (WriteErrorStream with "%s\n"), for a host service that runs on a host
// other than the run's own: a worker's recording host records them in
// their place among its other calls.
#ifndef ZOVIX_HOST_CORE_HOST_ERRORS_H_
#define ZOVIX_HOST_CORE_HOST_ERRORS_H_

#include <string_view>

#include "host/core/error_sink.h"
#include "host/host.h"

namespace zovix {

class HostErrors final : public ErrorSink {
 public:
  explicit HostErrors(Host& host) : host_(host) {}
  void ErrorLine(std::string_view line) override { host_.WriteErrorStream("%s\n", {line}); }

 private:
  Host& host_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_HOST_ERRORS_H_
