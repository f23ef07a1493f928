// The number of threads a run works with: ZOVIX_THREADS when it is a
// positive integer, otherwise the number of processors the process may run
// on (its CPU affinity), of which a busy machine gives the run fewer (see
// from_setting). 1 means the one-thread run: no thread is started.
#ifndef ZOVIX_HOST_PARALLEL_THREAD_COUNT_H_
#define ZOVIX_HOST_PARALLEL_THREAD_COUNT_H_

#include <string>
#include <string_view>

namespace zovix {

// More threads than this are never started, whatever the setting says.
inline constexpr int kMaxThreads = 256;

struct ThreadCount {
  int threads = 1;
  bool setting_invalid = false;  // the setting was there but not a positive integer
  // Taken from the setting: the run uses that many threads whatever the
  // machine's load. Otherwise it is the processors there are, and a thread
  // is added only while a processor is free to run it.
  bool from_setting = false;
};

// setting: the value of ZOVIX_THREADS, nullptr when it is not set.
ThreadCount ResolveThreadCount(const std::string* setting);

// Processors this process may run on; at least 1.
int AvailableProcessors();

// The tasks running or ready to run on the whole machine, the caller
// included, from the text of /proc/loadavg ("0.50 0.40 0.30 3/456 12345":
// the 3); -1 when the text does not hold it.
int RunnableTasks(std::string_view loadavg);

}  // namespace zovix

#endif  // ZOVIX_HOST_PARALLEL_THREAD_COUNT_H_
