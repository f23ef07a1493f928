/*
 * Settles a run's thread count from the setting or the processors, and reads the machine's load
 * from text. Both parsers use from_chars, which accepts no leading space or plus sign.
 */
#include "host/parallel/thread_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace zovix {

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // Reached when the affinity call fails, as it does when the kernel's mask is larger than
  // cpu_set_t.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(std::min<long>(online, kMaxThreads)) : 1;
}

int RunnableTasks(std::string_view loadavg) {
  // The fourth field: running/existing.
  size_t at = 0;
  // In "0.50 0.40 0.30 3/456 12345" the start moves to 5, 10, then 15, where the 3 stands.
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return -1;
    ++at;
  }
  int running = 0;
  const char* begin = loadavg.data() + at;
  const char* end = loadavg.data() + loadavg.size();
  const auto [stop, error] = std::from_chars(begin, end, running);
  // The end is tested before stop is read, as nothing may follow the view.
  if (error != std::errc() || stop == end || *stop != '/' || running < 1) return -1;
  return running;
}

ThreadCount ResolveThreadCount(const std::string* setting) {
  ThreadCount count;
  if (setting != nullptr) {
    long long value = 0;
    const char* begin = setting->data();
    const char* end = begin + setting->size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && stop == end && value > 0) {
      count.threads = static_cast<int>(std::min<long long>(value, kMaxThreads));
      count.from_setting = true;
      return count;
    }
    // On overflow value stays 0 and stop is past the digits, so 99999999999999999999 gives 256,
    // but with a trailing x it is invalid.
    if (error == std::errc::result_out_of_range && stop == end && begin != end && *begin != '-') {
      count.threads = kMaxThreads;  // a positive integer too large to hold
      count.from_setting = true;
      return count;
    }
    count.setting_invalid = true;
  }
  count.threads = std::min(AvailableProcessors(), kMaxThreads);
  return count;
}

}  // namespace zovix
