// The number of threads a run works with: ZOVIX_THREADS when it is a
// positive integer, otherwise the number of processors the process may run
// on (its CPU affinity). 1 means the one-thread run: no thread is started.
#ifndef ZOVIX_HOST_PARALLEL_THREAD_COUNT_H_
#define ZOVIX_HOST_PARALLEL_THREAD_COUNT_H_

#include <string>

namespace zovix {

// More threads than this are never started, whatever the setting says.
inline constexpr int kMaxThreads = 256;

struct ThreadCount {
  int threads = 1;
  bool setting_invalid = false;  // the setting was there but not a positive integer
};

// setting: the value of ZOVIX_THREADS, nullptr when it is not set.
ThreadCount ResolveThreadCount(const std::string* setting);

// Processors this process may run on; at least 1.
int AvailableProcessors();

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_THREAD_COUNT_H_
