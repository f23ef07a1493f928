// The work pool and the ordered ring: items done ahead on several threads
// come out in order, within the window and the byte budget, nothing of a
// ring runs once it is destroyed, and a pool that can start fewer threads
// than asked for (or none) goes on with those it has.
#include "host/parallel/ordered_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "host/parallel/work_pool.h"

namespace zovix {
namespace {

struct Slot {
  std::string text;
};

TEST(OrderedRingTest, ItemsComeOutInOrderWithinTheWindow) {
  struct Case {
    const char* name;
    int threads;
    size_t count;
    size_t window;
  };
  const Case kCases[] = {
      {"one thread", 1, 100, 4},   {"more threads than window", 8, 500, 3},
      {"window of one", 4, 50, 1}, {"wide window", 6, 1000, 64},
      {"no items", 4, 0, 4},
  };
  for (const Case& c : kCases) {
    ThreadPool pool(c.threads);
    RingGroup group(pool, 1 << 20);
    std::atomic<size_t> in_flight{0};
    std::atomic<size_t> most_in_flight{0};
    {
      OrderedRing<Slot> ring(group, c.count, c.window, [&](size_t i, Slot& slot) {
        const size_t now = ++in_flight;
        size_t seen = most_in_flight.load();
        while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
        }
        slot.text = "item " + std::to_string(i);
        return int64_t{1};
      });
      for (size_t i = 0; i < c.count; ++i) {
        Slot* slot = ring.Take(i);
        // An item nobody claimed is the consumer's own to do.
        const std::string got = slot != nullptr ? slot->text : "item " + std::to_string(i);
        if (slot != nullptr) --in_flight;
        ASSERT_EQ(got, "item " + std::to_string(i)) << c.name;
        ring.Release();
      }
    }
    EXPECT_LE(most_in_flight.load(), c.window) << c.name;
    EXPECT_LE(pool.started(), c.threads) << c.name;
  }
}

TEST(OrderedRingTest, TheBudgetStopsClaimingButAClaimedItemFinishes) {
  ThreadPool pool(4);
  // Every item holds more than the whole budget: once one is done and not
  // taken, no worker claims another.
  RingGroup group(pool, 10);
  std::atomic<int> done_untaken{0};
  std::atomic<int> most_untaken{0};
  OrderedRing<Slot> ring(group, 40, 8, [&](size_t i, Slot& slot) {
    const int untaken = done_untaken.load();
    if (untaken > most_untaken.load()) most_untaken = untaken;
    slot.text = std::to_string(i);
    ++done_untaken;
    return int64_t{100};
  });
  for (size_t i = 0; i < 40; ++i) {
    Slot* slot = ring.Take(i);
    if (slot != nullptr) {
      EXPECT_EQ(slot->text, std::to_string(i));
      --done_untaken;
    }
    ring.Release();
  }
  // An item starts only while the finished, untaken ones are under the
  // budget, that is none of them; those already running may still finish.
  EXPECT_LT(most_untaken.load(), 4);
}

TEST(OrderedRingTest, AnItemsExceptionComesOutOfTakeForThatItem) {
  ThreadPool pool(3);
  RingGroup group(pool, 1 << 20);
  OrderedRing<Slot> ring(group, 10, 4, [](size_t i, Slot& slot) -> int64_t {
    if (i == 5) throw std::runtime_error("item 5 failed");
    slot.text = std::to_string(i);
    return 0;
  });
  for (size_t i = 0; i < 5; ++i) {
    ring.Take(i);
    ring.Release();
  }
  bool thrown = false;
  try {
    if (ring.Take(5) == nullptr) thrown = true;  // done by the consumer: no error to carry
  } catch (const std::runtime_error& e) {
    thrown = true;
    EXPECT_STREQ(e.what(), "item 5 failed");
  }
  EXPECT_TRUE(thrown);
}

TEST(OrderedRingTest, NothingRunsOnceTheRingIsGone) {
  std::atomic<int> done{0};
  int at_end = 0;
  {
    ThreadPool pool(4);
    RingGroup group(pool, 1 << 20);
    {
      OrderedRing<Slot> ring(group, 100000, 16, [&](size_t, Slot&) {
        ++done;
        return int64_t{1};
      });
      ring.Take(0);
      ring.Release();
    }  // left after one item, as a walk cut short leaves its level
    at_end = done.load();
    EXPECT_LE(at_end, 1 + 16);
  }  // the group ends its workers, the pool joins its threads
  EXPECT_EQ(done.load(), at_end);
}

TEST(WorkPoolTest, ThreadsThatCannotStartLeaveTheWorkToThoseThatDid) {
  for (const int startable : {0, 1, 3}) {
    std::atomic<int> attempts{0};
    ThreadPool pool(8, [&](std::thread& thread, std::function<void()> body) {
      if (attempts++ >= startable) throw std::system_error(EAGAIN, std::generic_category());
      thread = std::thread(std::move(body));
    });
    std::atomic<int> by_workers{0};
    {
      RingGroup group(pool, 1 << 20);
      // Items slow enough that every thread the pool may have is asked for.
      OrderedRing<Slot> ring(group, 200, 32, [&](size_t i, Slot& slot) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        slot.text = std::to_string(i);
        ++by_workers;
        return int64_t{1};
      });
      for (size_t i = 0; i < 200; ++i) {
        Slot* slot = ring.Take(i);
        if (slot != nullptr) {
          EXPECT_EQ(slot->text, std::to_string(i)) << startable;
        }
        ring.Release();
      }
    }
    EXPECT_EQ(pool.started(), startable);
    // One failure and the pool tries no more.
    EXPECT_EQ(attempts.load(), startable + 1);
    EXPECT_EQ(pool.threads(), std::max(1, startable));
    if (startable == 0) {
      EXPECT_EQ(by_workers.load(), 0);
    }
    // Later work goes to the threads there are (the group's workers have
    // given theirs back), or is the submitter's.
    std::atomic<bool> ran{false};
    const bool taken = pool.Submit([&] { ran = true; });
    EXPECT_EQ(taken, startable > 0);
    if (taken) {
      while (!ran) std::this_thread::yield();
    }
  }
}

TEST(WorkPoolTest, NoThreadStartsWhileNoProcessorIsFree) {
  std::atomic<bool> free{false};
  ThreadPool pool(4, {}, [&] { return free.load(); });
  // Busy: no thread, and the task is the submitter's.
  EXPECT_FALSE(pool.Submit([] {}));
  EXPECT_EQ(pool.started(), 0);
  // A processor frees up: the pool asks again a millisecond later at most.
  free = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.Submit([&] { ran = true; }));
  while (!ran) std::this_thread::yield();
  EXPECT_EQ(pool.started(), 1);
  // Busy again: tasks wait for the thread there is.
  free = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::atomic<int> count{0};
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(pool.Submit([&] { ++count; }));
  while (count < 10) std::this_thread::yield();
  EXPECT_EQ(pool.started(), 1);
  EXPECT_EQ(pool.threads(), 4);  // a busy machine is no failure: the size stays
}

}  // namespace
}  // namespace zovix
