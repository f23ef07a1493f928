// ReclaimingCalls: the run's own operating-system calls, which get back the
// descriptors work ahead holds when they run out of them.
//
// Work ahead holds descriptors the one-thread run does not (the workers'
// files, folders listed ahead). When an open made on the run's own thread
// fails for want of descriptors (EMFILE, ENFILE) and a reclaimer is set,
// the reclaimer is called: it stops the work ahead and closes what it
// holds, and gives whether it freed anything; the open is then made once
// more. So the run's own calls fail for want of descriptors exactly when
// the one-thread run's would. A worker's calls never reclaim: work done
// ahead that runs out is handed back to the run instead.
#ifndef ZOVIX_HOST_PARALLEL_RECLAIMING_CALLS_H_
#define ZOVIX_HOST_PARALLEL_RECLAIMING_CALLS_H_

#include <functional>
#include <thread>
#include <utility>

#include "host/os_calls.h"

namespace zovix {

class ReclaimingCalls final : public ForwardingOsCalls {
 public:
  explicit ReclaimingCalls(OsCalls& os) : ForwardingOsCalls(os) {}

  // Calls made on the calling thread reclaim with reclaim from now on
  // (empty: none do).
  void SetReclaimer(std::function<bool()> reclaim) {
    reclaim_ = std::move(reclaim);
    owner_ = std::this_thread::get_id();
  }

  int Open(const char* path, int flags, mode_t mode = 0) override;
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode = 0) override;
  DIR* OpenDir(const char* path) override;
  // Reclaiming adds nothing that threads could race on: as safe as the
  // calls it passes on to.
  bool SafeAcrossThreads() const override { return target().SafeAcrossThreads(); }

 private:
  // Whether a call that failed with errno may be made once more: it ran out
  // of descriptors on the owner's thread and the reclaimer freed some.
  bool Reclaimed();

  std::function<bool()> reclaim_;
  std::thread::id owner_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_RECLAIMING_CALLS_H_
