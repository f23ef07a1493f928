// Where the host's services write their standard-error lines. The real one
// (ErrorStream) flushes standard output first, so lines keep their order;
// tests collect the lines instead.
#ifndef ZOVIX_HOST_CORE_ERROR_SINK_H_
#define ZOVIX_HOST_CORE_ERROR_SINK_H_

#include <string_view>

namespace zovix {

class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  virtual void ErrorLine(std::string_view line) = 0;  // without line end
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_ERROR_SINK_H_
