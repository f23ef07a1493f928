// Finding a search string in text, as exact bytes or with ASCII letters
// folded to upper case: the one substring search of the program.
//
// A Needle is prepared once per string (one pass over it, a table look-up
// per byte) and searched with many times. The search tests each candidate
// start on the needle's two rarest bytes first, 16 starts at a time with
// SSE2 and 64 with AVX2 (as cpu::ActivePath() says), compares only the
// starts that pass, and hands over to a search linear in every case when
// near misses pile up. Nothing here allocates, except the folded search's
// fallback for such pathological texts, which reuses one buffer per thread.
#ifndef ZOVIX_VALUES_TEXT_SEARCH_H_
#define ZOVIX_VALUES_TEXT_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zovix {

// How common a byte is in the text people search (prose, source code, data
// with one line per attribute): higher is more common. Only the order
// matters: it picks the bytes that filter candidates best, and a poor guess
// costs speed, never a result.
uint8_t ByteRank(unsigned char b);

// A string prepared for FindText. Keeps a view of the string: the string's
// bytes must outlive the needle and stay unchanged.
class Needle {
 public:
  Needle() = default;
  // fold: the search finds s in the text with a-z taken as A-Z (the "MCU"
  // conversion of the text), so only upper-case letters of s can match.
  explicit Needle(std::string_view s, bool fold = false);

  std::string_view text() const { return text_; }
  bool fold() const { return fold_; }
  // True when no text can hold the string (under fold, s has a lower-case
  // letter) or s is "".
  bool never() const { return never_; }

  // The two bytes the search tests first: a text byte b passes at offset
  // rare_offset() when (b | rare_mask()) == rare_value(), and likewise for
  // the other.
  size_t rare_offset() const { return rare_offset_; }
  size_t other_offset() const { return other_offset_; }
  uint8_t rare_value() const { return rare_value_; }
  uint8_t rare_mask() const { return rare_mask_; }
  uint8_t other_value() const { return other_value_; }
  uint8_t other_mask() const { return other_mask_; }

 private:
  std::string_view text_;
  bool fold_ = false;
  bool never_ = true;
  size_t rare_offset_ = 0;
  size_t other_offset_ = 0;
  uint8_t rare_value_ = 0;
  uint8_t rare_mask_ = 0;
  uint8_t other_value_ = 0;
  uint8_t other_mask_ = 0;
};

// The first occurrence of the needle in [begin, end), or nullptr. Linear in
// the bytes scanned, and cheap to call for each of many close hits.
const char* FindText(const char* begin, const char* end, const Needle& needle);

inline bool Contains(std::string_view text, const Needle& needle) {
  return FindText(text.data(), text.data() + text.size(), needle) != nullptr;
}

// Whether the size bytes at p, with a-z taken as A-Z, equal upper.
bool EqualsFolded(const char* p, const char* upper, size_t size);

}  // namespace zovix

#endif  // ZOVIX_VALUES_TEXT_SEARCH_H_
