// Copies of the command for work done ahead on worker threads, each bound
// to a recording host of its own. A copy goes back to the idle ones when
// its lease ends and is handed out again, so each copy prepares its search
// strings once. Acquire and the end of a lease are safe across threads.
#ifndef TRAWL_COMMAND_COPIES_H_
#define TRAWL_COMMAND_COPIES_H_

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/host.h"
#include "trawl/command.h"

namespace trawl {

class CommandCopies {
 public:
  // host: the run's host, which makes the recording hosts. original: the
  // command whose settings the copies take; it does not change them while
  // copies are made.
  CommandCopies(zovix::Host& host, const Command& original) : host_(host), original_(original) {}

  struct Copy {
    std::unique_ptr<zovix::RecordingHost> host;
    std::unique_ptr<Command> command;
  };

  // One copy for one piece of work; it goes back to the idle ones however
  // the work ends.
  class Lease {
   public:
    Lease(CommandCopies& copies, std::unique_ptr<Copy> copy)
        : copies_(copies), copy_(std::move(copy)) {}
    ~Lease() { copies_.Return(std::move(copy_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Command& command() { return *copy_->command; }
    zovix::RecordingHost& host() { return *copy_->host; }

   private:
    CommandCopies& copies_;
    std::unique_ptr<Copy> copy_;
  };

  Lease Acquire() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Copy> copy = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(copy));
      }
    }
    // A new copy, made outside the lock.
    auto copy = std::make_unique<Copy>();
    copy->host = host_.NewRecordingHost();
    copy->command = std::make_unique<Command>(*copy->host, original_);
    return Lease(*this, std::move(copy));
  }

 private:
  void Return(std::unique_ptr<Copy> copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(copy));
  }

  zovix::Host& host_;
  const Command& original_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Copy>> idle_;  // copies not in use
};

}  // namespace trawl

#endif  // TRAWL_COMMAND_COPIES_H_
