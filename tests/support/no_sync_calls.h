// The real calls with every sync skipped, for tests and fuzzers of the
// hashed files where durability is not what is tested: a sync per commit
// would make each case cost milliseconds.
#ifndef TESTS_SUPPORT_NO_SYNC_CALLS_H_
#define TESTS_SUPPORT_NO_SYNC_CALLS_H_

#include "host/os_calls.h"

namespace trawl::testing {

class NoSyncCalls : public zovix::ForwardingOsCalls {
 public:
  int Fdatasync(int) override { return 0; }
  int Fsync(int) override { return 0; }
};

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_NO_SYNC_CALLS_H_
