// WorkPool: threads that run tasks handed to them, for work done ahead of a
// consumer that takes the results in order (host/parallel/ordered_ring.h).
//
// The host owns the one pool of a run (Host::Workers); the walk of path mode
// and the database-file search both hand it their work. A task must never
// wait for its consumer, or for another task: the pool has a fixed number
// of threads, and a task that blocked on work queued behind it would hold
// one for good. Tasks run newest first, so work for the level a walk has
// just entered comes before work queued for the levels above it, which the
// walk needs only later.
//
// ThreadPool starts its threads one at a time as tasks arrive, never more
// than its size, so a run that hands over a little work starts few threads;
// its destructor runs what is still queued and joins every thread. A thread
// that cannot be started (the process is at its limit of threads or of
// address space) makes the pool as large as the threads it has: the run
// goes on with those, and with none the work is the submitter's own.
#ifndef ZOVIX_HOST_PARALLEL_WORK_POOL_H_
#define ZOVIX_HOST_PARALLEL_WORK_POOL_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zovix {

class WorkPool {
 public:
  virtual ~WorkPool() = default;
  // The number of threads that may run tasks at once (at least 1).
  virtual int threads() const = 0;
  // Runs task on one of the pool's threads, soon, and gives true; false
  // when the pool has no thread and can start none, or no memory to queue
  // the task, and the task is dropped. The task must not throw.
  virtual bool Submit(std::function<void()> task) = 0;
};

class ThreadPool final : public WorkPool {
 public:
  // Starts a thread running body into thread; throws std::system_error when
  // it cannot, as std::thread's constructor does.
  using StartThread = std::function<void(std::thread& thread, std::function<void()> body)>;

  // Whether another thread would find a processor free to run it.
  using ProcessorFree = std::function<bool()>;

  // start: how threads are started (a test may make it fail). free: asked
  // before each thread is started, at most once a millisecond while it
  // says no; meanwhile tasks wait for the threads there are, and with none
  // Submit gives false (empty: every thread up to the size is started as
  // tasks need it).
  explicit ThreadPool(int threads, StartThread start = {}, ProcessorFree free = {});
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const override;
  bool Submit(std::function<void()> task) override;
  // Threads started so far.
  int started() const;

 private:
  void Serve();
  // Whether a thread may be started for the load of the machine (the lock).
  bool MayStartAnother();

  const StartThread start_;
  const ProcessorFree processor_free_;
  std::chrono::steady_clock::time_point next_look_{};  // when free may be asked again
  int size_;  // lowered to the threads started when one cannot be (the lock)
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  int idle_ = 0;
  bool cannot_start_ = false;  // a thread failed to start: no more are tried
  bool stopping_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_WORK_POOL_H_
