// A file swapped for a FIFO at the moment it is opened, and a watchdog that
// releases a call still waiting on that FIFO, for tests of code that must
// never wait on one.
#ifndef TESTS_SUPPORT_FIFO_SWAP_H_
#define TESTS_SUPPORT_FIFO_SWAP_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "host/os_calls.h"

namespace trawl::testing {

// The real calls, counting the opens of one path (by that path, or by its
// last name from a descriptor of its folder); just before the open
// numbered swap_at, a FIFO (or any file) prepared beside the path is
// renamed over it. That is the race of a swap after a program's own checks,
// made certain. Safe across threads, so that a run works ahead over it:
// whichever thread makes the open numbered swap_at meets the swap.
class FifoSwap : public zovix::ForwardingOsCalls {
 public:
  FifoSwap(std::string path, std::string fifo, int swap_at)
      : path_(std::move(path)), fifo_(std::move(fifo)), swap_at_(swap_at) {}
  int Open(const char* path, int flags, mode_t mode) override {
    if (path_ == path && ++opens_ == swap_at_) std::rename(fifo_.c_str(), path);
    return ForwardingOsCalls::Open(path, flags, mode);
  }
  int OpenAt(int dir_fd, const char* name, int flags, mode_t mode) override {
    if ((dir_fd == AT_FDCWD ? path_ == name : InFolderOfPath(dir_fd, name)) &&
        ++opens_ == swap_at_) {
      std::rename(fifo_.c_str(), path_.c_str());
    }
    return ForwardingOsCalls::OpenAt(dir_fd, name, flags, mode);
  }
  bool SafeAcrossThreads() const override { return true; }
  int opens() const { return opens_; }

 private:
  // name is the path's last name and dir_fd its folder.
  bool InFolderOfPath(int dir_fd, const char* name) const {
    const size_t slash = path_.rfind('/');
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (base != name) return false;
    const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash);
    struct stat held {
    }, wanted{};
    return ::fstat(dir_fd, &held) == 0 && ::stat(folder.c_str(), &wanted) == 0 &&
           held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino;
  }

  std::string path_, fifo_;
  int swap_at_;
  std::atomic<int> opens_{0};
};

// Opens the FIFO's writing end if a call is still waiting on it after five
// seconds, so that code which waits fails its test instead of hanging it.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string fifo)
      : thread_([this, fifo = std::move(fifo)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; })) return;
          waited_ = true;
          const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }) {}
  ~FifoWatchdog() {
    if (thread_.joinable()) Finish();
  }
  // Stops the watchdog; true when it had to release a waiting call.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
    return waited_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool waited_ = false;
  std::thread thread_;
};

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_FIFO_SWAP_H_
