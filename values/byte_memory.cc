// The memory of DynArray's bytes (values/dyn_array.h).
//
// A buffer of a whole large page or more is mapped on its own, aligned to
// a large page, and only that mapping is marked for large pages: were it
// taken from the allocator's heap, the mark would stay on that part of the
// heap after the buffer is freed, and small blocks placed there later would
// each fault in, and zero, a whole large page.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "values/dyn_array.h"

namespace zovix {
namespace {

constexpr std::align_val_t kCacheLine{64};
// Under the address sanitizer every buffer comes from the allocator, which
// then watches its edges.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kLargePage = SIZE_MAX;
#else
constexpr std::size_t kLargePage = std::size_t{2} << 20;
#endif

std::size_t MappedBytes(std::size_t bytes) {
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void* AllocateBytes(std::size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes, kCacheLine);
  const std::size_t mapped = MappedBytes(bytes);
  // One large page more than needed, so that an aligned start lies inside;
  // what lies before and after it is given back at once.
  const std::size_t reserved = mapped + kLargePage;
  void* start = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (base + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > base) munmap(start, aligned - base);
  const std::uintptr_t end = aligned + mapped;
  if (base + reserved > end) munmap(reinterpret_cast<void*>(end), base + reserved - end);
  // Only the whole large pages the buffer fills are marked, so that a tail
  // of a few bytes takes a small page. Only a hint: without large pages the
  // buffer works as any other.
  madvise(reinterpret_cast<void*>(aligned), bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeBytes(void* p, std::size_t bytes) noexcept {
  if (bytes < kLargePage) {
    ::operator delete(p, kCacheLine);
    return;
  }
  munmap(p, MappedBytes(bytes));
}

}  // namespace zovix
