#include "host/parallel/work_pool.h"

#include <utility>

namespace zovix {

ThreadPool::ThreadPool(int threads) : size_(threads > 0 ? threads : 1) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int ThreadPool::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(workers_.size());
}

void ThreadPool::Submit(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  tasks_.push_front(std::move(task));
  // A new thread only when the waiting ones are fewer than the queued tasks
  // and the pool is not full yet.
  if (static_cast<int>(tasks_.size()) > idle_ && static_cast<int>(workers_.size()) < size_) {
    workers_.emplace_back([this] { Serve(); });
    return;
  }
  lock.unlock();
  wake_.notify_one();
}

void ThreadPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopping_) return;
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace zovix
