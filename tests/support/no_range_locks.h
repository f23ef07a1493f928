// The real system calls on a file system without open-file range locks:
// every lock command fails as it does there, so a hashed-file reader runs
// without its lock and follows newer commits instead.
#ifndef TRAWL_TESTS_SUPPORT_NO_RANGE_LOCKS_H_
#define TRAWL_TESTS_SUPPORT_NO_RANGE_LOCKS_H_

#include <cerrno>

#include "host/os_calls.h"

namespace trawl::testing {

class NoRangeLocks : public zovix::ForwardingOsCalls {
 public:
  int RangeLock(int, int, struct flock*) override {
    errno = EINVAL;
    return -1;
  }
};

}  // namespace trawl::testing

#endif  // TRAWL_TESTS_SUPPORT_NO_RANGE_LOCKS_H_
