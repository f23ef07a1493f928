#include "host/parallel/work_pool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace zovix {

ThreadPool::ThreadPool(int threads, StartThread start, ProcessorFree free)
    : start_(std::move(start)), processor_free_(std::move(free)), size_(threads > 0 ? threads : 1) {
  // Never grown once threads run: a failed growth would lose a started one.
  workers_.reserve(static_cast<size_t>(size_));
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int ThreadPool::threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

int ThreadPool::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(workers_.size());
}

bool ThreadPool::Submit(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (workers_.empty() && cannot_start_) return false;
  try {
    tasks_.push_front(std::move(task));
  } catch (const std::bad_alloc&) {
    return false;  // no memory to queue it: the submitter's
  }
  // A new thread only when the waiting ones are fewer than the queued tasks
  // and the pool is not full yet.
  if (static_cast<int>(tasks_.size()) > idle_ && static_cast<int>(workers_.size()) < size_ &&
      !cannot_start_ && MayStartAnother()) {
    std::thread thread;
    try {
      if (start_) {
        start_(thread, [this] { Serve(); });
      } else {
        thread = std::thread([this] { Serve(); });
      }
      workers_.push_back(std::move(thread));
      return true;
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
      // No thread to be had: the pool is as large as the threads it has,
      // which run the task once they are free, and starts no more. With
      // none the task is the submitter's, as in a one-thread run.
      cannot_start_ = true;
      size_ = std::max<int>(1, static_cast<int>(workers_.size()));
      if (workers_.empty()) {
        tasks_.pop_front();
        return false;
      }
    }
  }
  if (workers_.empty()) {
    tasks_.pop_front();  // no thread yet, and none to be had now
    return false;
  }
  lock.unlock();
  wake_.notify_one();
  return true;
}

bool ThreadPool::MayStartAnother() {
  if (!processor_free_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_look_) return false;
  if (processor_free_()) return true;
  next_look_ = now + std::chrono::milliseconds(1);
  return false;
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
