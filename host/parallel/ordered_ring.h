// OrderedRing: items 0..count-1 worked on ahead by a WorkPool, taken by one
// consumer strictly in order; RingGroup: the rings of one consumer, served
// by one set of workers.
//
// Workers fill numbered slots of a ring of `window` slots; the consumer
// takes item i only after item i-1 and gives its slot back with Release.
// An item is claimed only while it lies within `window` items of the
// consumer and the group's WorkBudget has room, so entries and bytes in
// flight stay bounded whatever the number of items. When the consumer
// comes to an item no worker has started yet it takes it over: Take then
// returns nullptr and the consumer does that item its own way, so it waits
// only for an item being worked on, never for a worker that is busy
// elsewhere or not yet running.
//
// A group holds the open rings of one consumer, the newest last; its
// workers are long-lived tasks of the pool that always serve the newest
// ring that has an item to claim, since the consumer needs those first.
// Today one consumer uses it, with one ring: the record pieces of a hashed
// file, searched ahead and played in key order (the walk over folders has
// its own work ahead, WalkAhead). Workers are
// started one at a time as claimable work finds none idle, up to the pool's
// size, and claim short runs of items so that they meet at the lock once a
// run. A ring's destructor stops its claiming and waits for its items being
// worked on; the group's destructor ends its workers. One lock guards a
// group and its rings.
//
// Header-only, over the WorkPool interface: the command uses it without
// linking the host.
#ifndef ZOVIX_HOST_PARALLEL_ORDERED_RING_H_
#define ZOVIX_HOST_PARALLEL_ORDERED_RING_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "host/parallel/work_pool.h"

namespace zovix {

// The bytes that finished, untaken items hold in a group. No new item is
// claimed while the total is at the cap; an item already claimed always
// finishes, so a single item larger than the cap goes through alone.
struct WorkBudget {
  explicit WorkBudget(int64_t cap_bytes) : cap(cap_bytes) {}
  const int64_t cap;
  int64_t held = 0;  // guarded by the group's lock
  bool HasRoom() const { return held < cap; }
};

class RingGroup;

// What the group needs of a ring, whatever its slots hold.
class RingBase {
 protected:
  friend class RingGroup;
  virtual ~RingBase() = default;
  // Whether a worker may claim an item now (under the group's lock).
  virtual bool CanClaim() const = 0;
  // Claims, fills and finishes a run of items; entered and left with the
  // lock held.
  virtual void WorkRun(std::unique_lock<std::mutex>& lock) = 0;
};

class RingGroup {
 public:
  RingGroup(WorkPool& pool, int64_t budget_bytes) : pool_(pool), budget_(budget_bytes) {}
  ~RingGroup() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    work_.notify_all();
    done_.wait(lock, [this] { return workers_ == 0; });
  }
  RingGroup(const RingGroup&) = delete;
  RingGroup& operator=(const RingGroup&) = delete;

  int threads() const { return pool_.threads(); }

 private:
  template <typename Slot>
  friend class OrderedRing;

  // Called with the lock held when a ring may have become claimable.
  void Offer() {
    if (idle_ > 0) {
      work_.notify_one();
    } else if (workers_ < pool_.threads()) {
      // A pool that can start no thread leaves every item to the consumer.
      ++workers_;
      if (!pool_.Submit([this] { Serve(); })) --workers_;
    }
  }

  RingBase* Claimable() const {
    for (auto it = rings_.rbegin(); it != rings_.rend(); ++it) {
      if ((*it)->CanClaim()) return *it;
    }
    return nullptr;
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      RingBase* ring = Claimable();
      if (ring == nullptr) {
        ++idle_;
        work_.wait(lock);
        --idle_;
        continue;
      }
      ring->WorkRun(lock);
    }
    --workers_;
    done_.notify_all();
  }

  WorkPool& pool_;
  WorkBudget budget_;
  std::mutex mutex_;
  std::condition_variable work_;  // workers wait here for something to claim
  std::condition_variable done_;  // the consumer and destructors wait here
  std::vector<RingBase*> rings_;  // open rings, the newest last
  int workers_ = 0;
  int idle_ = 0;
  bool stopping_ = false;
};

template <typename Slot>
class OrderedRing final : public RingBase {
 public:
  // Fills the slot for item `index` and gives the bytes the slot now holds
  // (counted against the budget until the slot is released). Runs on the
  // group's workers, several at once for different items; may throw, and
  // the exception comes out of Take for that item.
  using Work = std::function<int64_t(size_t index, Slot& slot)>;

  OrderedRing(RingGroup& group, size_t count, size_t window, Work work)
      : group_(group),
        count_(count),
        window_(window > 0 ? window : 1),
        claim_run_(1),
        work_(std::move(work)),
        slots_(window_) {
    std::lock_guard<std::mutex> lock(group_.mutex_);
    group_.rings_.push_back(this);
    if (CanClaim()) group_.Offer();
  }

  ~OrderedRing() override {
    std::unique_lock<std::mutex> lock(group_.mutex_);
    auto& rings = group_.rings_;
    rings.erase(std::find(rings.begin(), rings.end(), this));
    cancelled_ = true;
    group_.done_.wait(lock, [this] { return inside_ == 0; });
    for (const Place& place : slots_) {
      if (place.state == State::kDone) group_.budget_.held -= place.bytes;
    }
  }

  OrderedRing(const OrderedRing&) = delete;
  OrderedRing& operator=(const OrderedRing&) = delete;

  // Item `index`, which must be the next one not yet taken: its filled
  // slot, waiting for the worker on it if need be, or nullptr when no
  // worker had started it (the consumer does it itself). The slot stays
  // the consumer's until Release.
  Slot* Take(size_t index) {
    std::unique_lock<std::mutex> lock(group_.mutex_);
    taken_ = index;
    if (index >= next_claim_) {
      next_claim_ = index + 1;  // the consumer's own from now on
      return nullptr;
    }
    Place& place = slots_[index % window_];
    if (place.state == State::kClaimed) {
      place.state = State::kTakenOver;  // its worker passes it by
      return nullptr;
    }
    if (place.state != State::kDone) {
      waiting_for_ = index;
      group_.done_.wait(lock, [&] { return place.state == State::kDone; });
      waiting_for_ = kNobody;
    }
    if (place.error) {
      std::exception_ptr error = std::exchange(place.error, nullptr);
      std::rethrow_exception(error);
    }
    return &place.slot;
  }

  // Gives back the slot of the item last taken, and lets the workers claim
  // further.
  void Release() {
    std::lock_guard<std::mutex> lock(group_.mutex_);
    Place& place = slots_[taken_ % window_];
    if (place.state == State::kDone) group_.budget_.held -= place.bytes;
    place.state = State::kFree;
    place.bytes = 0;
    released_ = taken_ + 1;
    // Workers are called back once half the window is free, or when none is
    // ahead of the consumer at all, not for every slot: a worker woken for
    // each slot would cost a wake-up per item.
    const size_t free = released_ + window_ - next_claim_;
    if (CanClaim() && (2 * free >= window_ || next_claim_ == released_)) group_.Offer();
  }

 private:
  static constexpr size_t kNobody = static_cast<size_t>(-1);
  enum class State { kFree, kClaimed, kTakenOver, kRunning, kDone };
  struct Place {
    Slot slot{};
    State state = State::kFree;
    size_t index = 0;  // the item the slot is claimed for
    int64_t bytes = 0;
    std::exception_ptr error;
  };

  bool CanClaim() const override {
    return next_claim_ < count_ && next_claim_ < released_ + window_ && group_.budget_.HasRoom();
  }

  void WorkRun(std::unique_lock<std::mutex>& lock) override {
    ++inside_;
    const size_t first = next_claim_;
    const size_t limit = std::min(count_, released_ + window_);
    const size_t run = std::min(limit - first, claim_run_);
    next_claim_ += run;
    for (size_t index = first; index < first + run; ++index) {
      Place& place = slots_[index % window_];
      place.state = State::kClaimed;
      place.index = index;
    }
    // Another worker for what is left to claim, but only while there is
    // more of it than workers awake to take it: a worker woken for nothing
    // costs two context switches.
    if (CanClaim() && group_.idle_ > 0 &&
        std::min(count_, released_ + window_) - next_claim_ >
            static_cast<size_t>(group_.workers_ - group_.idle_)) {
      group_.work_.notify_one();
    }
    for (size_t index = first; index < first + run; ++index) {
      Place& place = slots_[index % window_];
      // Taken over by the consumer, or the ring is closing: passed by.
      if (cancelled_ || place.index != index || place.state != State::kClaimed) continue;
      place.state = State::kRunning;
      lock.unlock();
      int64_t bytes = 0;
      std::exception_ptr error;
      try {
        bytes = work_(index, place.slot);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      group_.budget_.held += bytes;
      place.bytes = bytes;
      place.error = error;
      place.state = State::kDone;
      if (waiting_for_ == index) group_.done_.notify_all();
    }
    --inside_;
    if (inside_ == 0 && cancelled_) group_.done_.notify_all();
  }

  RingGroup& group_;
  const size_t count_;
  const size_t window_;
  const size_t claim_run_;  // items a worker claims at once
  const Work work_;
  std::vector<Place> slots_;
  size_t next_claim_ = 0;         // the next item nobody has claimed
  size_t released_ = 0;           // items before this one have given their slots back
  size_t taken_ = 0;              // the item the consumer holds
  size_t waiting_for_ = kNobody;  // the item the consumer waits for
  size_t inside_ = 0;             // workers inside WorkRun of this ring
  bool cancelled_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_ORDERED_RING_H_
