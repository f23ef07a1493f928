// Shared helpers of the fuzz targets: reading a fuzz input as a few bytes of
// settings followed by texts, and a check that stops the run.
//
// Input layout: a target first takes its setting bytes one by one (a byte
// past the end reads as 0), then texts, each ending at the next NUL byte or
// at the end of the input. Seeds can thus be written with printf.
#ifndef TESTS_FUZZ_FUZZ_INPUT_H_
#define TESTS_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace trawl::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, or 0 when the input is used up.
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The bytes up to the next NUL (which is consumed) or to the end.
  std::string_view Text() {
    const size_t end = rest_.find('\0');
    const std::string_view text = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return text;
  }

  // Everything not read yet.
  std::string_view Rest() {
    const std::string_view all = rest_;
    rest_ = {};
    return all;
  }

  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Ends the run as a finding when ok is false.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace trawl::fuzz

#endif  // TESTS_FUZZ_FUZZ_INPUT_H_
