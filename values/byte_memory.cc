// The memory of DynArray's bytes (values/dyn_array.h).
#include <sys/mman.h>

#include <cstddef>
#include <new>

#include "values/dyn_array.h"

namespace zovix {
namespace {

constexpr std::align_val_t kCacheLine{64};
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::align_val_t kLargePageAlignment{kLargePage};

}  // namespace

void* AllocateBytes(std::size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes, kCacheLine);
  void* p = ::operator new(bytes, kLargePageAlignment);
  // Only a hint: without large pages the buffer works as any other.
  madvise(p, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
  return p;
}

void FreeBytes(void* p, std::size_t bytes) noexcept {
  ::operator delete(p, bytes < kLargePage ? kCacheLine : kLargePageAlignment);
}

}  // namespace zovix
