/*
 * Detects the processor's instruction sets once, ranks them into a best path, and keeps the path
 * in force in one shared atomic. The first ActivePath() call fills it through DetectActivePath(),
 * while ForcePath() overwrites it, capped at BestPath().
 */
#include "values/cpu_features.h"

namespace zovix::cpu {

namespace internal {
std::atomic<int> active_path{kUnset};

Path DetectActivePath() {
  const Path best = BestPath();
  int expected = kUnset;
  // A path forced meanwhile wins over the detected one.
  active_path.compare_exchange_strong(expected, static_cast<int>(best), std::memory_order_relaxed);
  // Reloaded because the exchange may have lost: if kPortable was forced meanwhile, that is
  // returned, not best.
  return static_cast<Path>(active_path.load(std::memory_order_relaxed));
}
}  // namespace internal

const Features& Detected() {
  static const Features features = [] {
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    // Needed in case this runs from a static initializer, before the runtime has filled the CPU
    // data.
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2");
    f.sse42 = __builtin_cpu_supports("sse4.2");
    f.pclmul = __builtin_cpu_supports("pclmul");
    f.avx2 = __builtin_cpu_supports("avx2");
    f.bmi2 = __builtin_cpu_supports("bmi2");
#endif
    return f;
  }();
  return features;
}

Path BestPath() {
  const Features& f = Detected();
  if (f.avx2) return Path::kAvx2;
  if (f.sse2) return Path::kSse;
  return Path::kPortable;
}

std::vector<Path> SupportedPaths() {
  std::vector<Path> paths;
  // Relies on Path values running from 0 without gaps: kAvx2 (2) yields 0, 1, 2.
  for (int p = 0; p <= static_cast<int>(BestPath()); ++p) paths.push_back(static_cast<Path>(p));
  return paths;
}

std::string_view PathName(Path path) {
  switch (path) {
    case Path::kPortable:
      return "portable";
    case Path::kSse:
      return "sse";
    case Path::kAvx2:
      return "avx2";
  }
  return "unknown";
}

Path ForcePath(Path path) {
  const Path best = BestPath();
  // Asking for kAvx2 (2) where best is kSse (1) gives kSse.
  const Path now = static_cast<int>(path) > static_cast<int>(best) ? best : path;
  internal::active_path.store(static_cast<int>(now), std::memory_order_relaxed);
  return now;
}

}  // namespace zovix::cpu
