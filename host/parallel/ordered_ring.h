// OrderedRing: items 0..count-1 worked on ahead by a WorkPool, taken by one
// consumer strictly in order.
//
// Workers fill numbered slots of a ring of `window` slots; the consumer
// takes item i only after item i-1 and gives its slot back with Release.
// An item is claimed only while it lies within `window` items of the
// consumer and the shared WorkBudget has room, so entries and bytes in
// flight stay bounded whatever the number of items. When the consumer
// comes to an item no worker has claimed yet it claims it itself: Take then
// returns nullptr and the consumer does that item its own way. So the
// consumer never waits for a pool thread that is busy elsewhere, and a ring
// inside the work of another (a walk entering a sub-folder) cannot stall.
//
// The destructor stops all claiming and waits for the items being worked
// on; nothing of the ring runs after it. Header-only, over the WorkPool
// interface: the command uses it without linking the host.
#ifndef ZOVIX_HOST_PARALLEL_ORDERED_RING_H_
#define ZOVIX_HOST_PARALLEL_ORDERED_RING_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "host/parallel/work_pool.h"

namespace zovix {

// The bytes that finished, untaken items hold, shared by every ring of a
// run. A worker claims no new item while the total is at the cap; an item
// already claimed always finishes, so a single item larger than the cap
// goes through alone.
struct WorkBudget {
  explicit WorkBudget(int64_t cap_bytes) : cap(cap_bytes) {}
  const int64_t cap;
  std::atomic<int64_t> held{0};
  bool HasRoom() const { return held.load(std::memory_order_relaxed) < cap; }
};

template <typename Slot>
class OrderedRing {
 public:
  // Fills the slot for item `index` and gives the bytes the slot now holds
  // (counted against the budget until the slot is released). Runs on pool
  // threads, several at once for different items; may throw, and the
  // exception comes out of Take for that item.
  using Work = std::function<int64_t(size_t index, Slot& slot)>;

  OrderedRing(WorkPool& pool, WorkBudget& budget, size_t count, size_t window, Work work)
      : pool_(pool),
        budget_(budget),
        count_(count),
        window_(window > 0 ? window : 1),
        work_(std::move(work)),
        slots_(window_) {
    std::lock_guard<std::mutex> lock(mutex_);
    Pump();
  }

  ~OrderedRing() {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_ = true;
    changed_.wait(lock, [this] { return active_jobs_ == 0; });
    for (const Place& place : slots_) {
      if (place.state == State::kDone) budget_.held -= place.bytes;
    }
  }

  OrderedRing(const OrderedRing&) = delete;
  OrderedRing& operator=(const OrderedRing&) = delete;

  // Item `index`, which must be the next one not yet taken: its filled
  // slot, waiting for the worker on it if need be, or nullptr when no
  // worker had claimed it (the consumer does it itself). The slot stays
  // the consumer's until Release.
  Slot* Take(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (index >= next_claim_) {
      // Not claimed: the consumer's own from now on.
      next_claim_ = index + 1;
      taken_ = index;
      return nullptr;
    }
    Place& place = slots_[index % window_];
    changed_.wait(lock, [&] { return place.state == State::kDone; });
    taken_ = index;
    if (place.error) {
      std::exception_ptr error = place.error;
      place.error = nullptr;
      std::rethrow_exception(error);
    }
    return &place.slot;
  }

  // Gives back the slot of the item last taken (taken by the consumer
  // itself or not) and lets the workers claim further.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    Place& place = slots_[taken_ % window_];
    if (place.state == State::kDone) budget_.held -= place.bytes;
    place.state = State::kFree;
    place.bytes = 0;
    released_ = taken_ + 1;
    Pump();
  }

 private:
  enum class State { kFree, kRunning, kDone };
  struct Place {
    Slot slot{};
    State state = State::kFree;
    int64_t bytes = 0;
    std::exception_ptr error;
  };

  bool CanClaim() const {
    return !cancelled_ && next_claim_ < count_ && next_claim_ < released_ + window_ &&
           budget_.HasRoom();
  }

  // Starts as many jobs as there are items to claim, up to the pool's size.
  // Called with the lock held.
  void Pump() {
    if (!CanClaim()) return;
    const size_t limit = std::min(count_, released_ + window_);
    const size_t claimable = limit - next_claim_;
    const size_t most = static_cast<size_t>(pool_.threads());
    while (active_jobs_ < most && active_jobs_ < claimable) {
      ++active_jobs_;
      pool_.Submit([this] { RunJob(); });
    }
  }

  // One job: claims and fills items until none can be claimed.
  void RunJob() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (CanClaim()) {
      const size_t index = next_claim_++;
      Place& place = slots_[index % window_];
      place.state = State::kRunning;
      lock.unlock();
      int64_t bytes = 0;
      std::exception_ptr error;
      try {
        bytes = work_(index, place.slot);
      } catch (...) {
        error = std::current_exception();
      }
      budget_.held += bytes;
      lock.lock();
      place.bytes = bytes;
      place.error = error;
      place.state = State::kDone;
      changed_.notify_all();
    }
    --active_jobs_;
    changed_.notify_all();
  }

  WorkPool& pool_;
  WorkBudget& budget_;
  const size_t count_;
  const size_t window_;
  const Work work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Place> slots_;
  size_t next_claim_ = 0;  // the next item nobody has claimed
  size_t released_ = 0;    // items before this one have given their slots back
  size_t taken_ = 0;       // the item the consumer holds
  size_t active_jobs_ = 0;
  bool cancelled_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_ORDERED_RING_H_
