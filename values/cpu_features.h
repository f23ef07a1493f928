// The one switch between the code paths of the byte kernels: which
// instruction sets the processor offers, and which path the kernels take.
//
// Every kernel with more than one path (string search, mark counting and
// finding, line-feed conversion, case folding, checksums) reads ActivePath()
// and takes that path or the best lower one it has. The path starts as the
// best the processor supports; tests and benchmarks force a lower one to
// run every path on one machine. Forcing never raises the path above what
// the processor can execute. Nothing here allocates or prints.
#ifndef ZOVIX_VALUES_CPU_FEATURES_H_
#define ZOVIX_VALUES_CPU_FEATURES_H_

#include <atomic>
#include <string_view>
#include <vector>

namespace zovix::cpu {

// Ordered: a higher path may use everything a lower one uses.
enum class Path : int {
  kPortable = 0,  // plain C++, any processor
  kSse = 1,       // SSE2 (every x86-64); checksums use SSE4.2 where Detected().sse42
  kAvx2 = 2,      // AVX2, 32 bytes at a time
};

// What the processor offers, detected once.
struct Features {
  bool sse2 = false;
  bool sse42 = false;
  bool pclmul = false;
  bool avx2 = false;
  bool bmi2 = false;
};
const Features& Detected();

// The best path the processor supports.
Path BestPath();

// Every path the processor supports, lowest first: what a test runs each
// kernel on.
std::vector<Path> SupportedPaths();

std::string_view PathName(Path path);

namespace internal {
inline constexpr int kUnset = -1;
extern std::atomic<int> active_path;
Path DetectActivePath();
}  // namespace internal

// The path the kernels take now. Cheap: one relaxed load on every call
// after the first.
inline Path ActivePath() {
  const int path = internal::active_path.load(std::memory_order_relaxed);
  if (path == internal::kUnset) [[unlikely]]
    return internal::DetectActivePath();
  return static_cast<Path>(path);
}

// Makes the kernels take `path`, or the best supported path below it;
// returns the path now in force. Meant for tests and benchmarks, set while
// no kernel runs on another thread.
Path ForcePath(Path path);

// Forces a path for one scope and puts the previous one back.
class ScopedPath {
 public:
  explicit ScopedPath(Path path) : previous_(ActivePath()), now_(ForcePath(path)) {}
  ~ScopedPath() { ForcePath(previous_); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  Path now() const { return now_; }

 private:
  Path previous_;
  Path now_;
};

}  // namespace zovix::cpu

#endif  // ZOVIX_VALUES_CPU_FEATURES_H_
