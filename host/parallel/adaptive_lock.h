// AdaptiveLock: a mutex for critical sections of a few instructions that
// many threads enter all the time. A thread that finds it held spins a
// little before it sleeps, so most hand-offs need no wake-up: with a plain
// mutex every contended unlock is a system call that wakes the sleeper,
// and that cost falls on whoever let go, often the walk. Meets the
// standard Lockable requirements.
#ifndef ZOVIX_HOST_PARALLEL_ADAPTIVE_LOCK_H_
#define ZOVIX_HOST_PARALLEL_ADAPTIVE_LOCK_H_

#include <pthread.h>

namespace zovix {

class AdaptiveLock {
 public:
  AdaptiveLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~AdaptiveLock() { pthread_mutex_destroy(&mutex_); }
  AdaptiveLock(const AdaptiveLock&) = delete;
  AdaptiveLock& operator=(const AdaptiveLock&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_ADAPTIVE_LOCK_H_
