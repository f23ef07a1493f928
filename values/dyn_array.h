// DynArray: the one value type of the command and its host.
//
// A DynArray is a byte string. Three reserved bytes divide it into a dynamic
// array: attributes (split by AM), values (split by VM) and sub-values (split
// by SVM). Positions are 1-based at every level. The same bytes can also be
// read as a number (see value_ops.h).
//
// This unit only holds bytes and structures them; it never touches the
// operating system. Storage of large values is 64-byte aligned, because
// copying file data from the page cache into a buffer that is off a cache
// line is several times slower than into an aligned one.
#ifndef ZOVIX_VALUES_DYN_ARRAY_H_
#define ZOVIX_VALUES_DYN_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace zovix {

// The three marks.
inline constexpr char kAttributeMark = static_cast<char>(0xFE);
inline constexpr char kValueMark = static_cast<char>(0xFD);
inline constexpr char kSubValueMark = static_cast<char>(0xFC);
// Short names as the command's own text uses them.
inline constexpr char AM = kAttributeMark;
inline constexpr char VM = kValueMark;
inline constexpr char SVM = kSubValueMark;

// True for the three mark bytes 0xFC, 0xFD and 0xFE.
constexpr bool IsMark(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xFC && b <= 0xFE;
}

// Allocator that hands out 64-byte aligned blocks.
// Memory of a byte buffer of `bytes` bytes: aligned to a cache line, and a
// buffer of a whole large page or more (a file loaded whole, a long record)
// to a large page, with the operating system asked to back it with large
// pages, so that its first use takes a page fault every 2 MiB instead of
// every 4 KiB (about seven times faster for a fresh 2 MiB buffer).
void* AllocateBytes(std::size_t bytes);
void FreeBytes(void* p, std::size_t bytes) noexcept;

template <typename T>
struct CacheAlignedAllocator {
  using value_type = T;
  CacheAlignedAllocator() = default;
  template <typename U>
  CacheAlignedAllocator(const CacheAlignedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    // A size the multiplication would wrap is refused as the standard
    // allocator refuses it, never turned into a small block.
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(AllocateBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeBytes(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const CacheAlignedAllocator<U>&) const noexcept {
    return true;
  }
};

// The character traits of a value's bytes: the standard ones, except that a
// fill of new bytes is skipped while DynArray::ResizeForOverwrite runs on
// the thread. That is how a value grows without zeros that the caller
// overwrites at once (a 2 MiB file read into a record would otherwise be
// written twice). C++20's strings offer no other way to grow unfilled.
struct ByteTraits : std::char_traits<char> {
  using std::char_traits<char>::assign;
  static char* assign(char* s, std::size_t n, char c) {
    return skip_fill ? s : std::char_traits<char>::assign(s, n, c);
  }
  static inline thread_local bool skip_fill = false;
};

using ByteString = std::basic_string<char, ByteTraits, CacheAlignedAllocator<char>>;

// A value: bytes, nothing else. There is no separate null state; the empty
// string is the empty value.
class DynArray {
 public:
  DynArray() = default;
  // The conversions from text are implicit by design.
  DynArray(std::string_view text) : bytes_(text.data(), text.size()) {}    // NOLINT
  DynArray(const char* text) : bytes_(text) {}                             // NOLINT
  DynArray(const std::string& text) : bytes_(text.data(), text.size()) {}  // NOLINT

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  const char* data() const { return bytes_.data(); }
  char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  ByteString& bytes() { return bytes_; }
  const ByteString& bytes() const { return bytes_; }

  void clear() { bytes_.clear(); }
  void assign(std::string_view text) { bytes_.assign(text.data(), text.size()); }
  void append(std::string_view text) { bytes_.append(text.data(), text.size()); }
  void push_back(char c) { bytes_.push_back(c); }
  void resize(std::size_t n) { bytes_.resize(n); }
  // Sets the size to n without writing the bytes past the old size, for a
  // caller that writes all of them next (or cuts the value back to what it
  // wrote). Nothing may read them before.
  void ResizeForOverwrite(std::size_t n) {
    ByteTraits::skip_fill = true;
    struct Restore {
      ~Restore() { ByteTraits::skip_fill = false; }
    } restore;
    bytes_.resize(n);
  }
  void reserve(std::size_t n) { bytes_.reserve(n); }

 private:
  ByteString bytes_;
};

}  // namespace zovix

#endif  // ZOVIX_VALUES_DYN_ARRAY_H_
