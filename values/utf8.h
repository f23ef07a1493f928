// UTF-8 sequences: which bytes form a well-formed character.
//
// Well-formed means as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut sequence. Pure functions over bytes; they
// never read past the length they are given.
#ifndef ZOVIX_VALUES_UTF8_H_
#define ZOVIX_VALUES_UTF8_H_

#include <cstddef>

namespace zovix {

// Length (2 to 4) of the well-formed UTF-8 sequence of two or more bytes
// starting at p, of which at most `left` bytes may be read; 0 when none
// starts there (an ASCII byte, a lone continuation byte, a bad or cut
// sequence).
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    const unsigned char hi = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;  // no overlong forms
    const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// True when a well-formed sequence of `length` bytes at p encodes one of the
// C1 controls U+0080..U+009F (C2 80..C2 9F), which terminals obey like the
// control bytes below 0x20.
inline bool IsUtf8C1Control(const unsigned char* p, std::size_t length) {
  return length == 2 && p[0] == 0xC2 && p[1] <= 0x9F;
}

}  // namespace zovix

#endif  // ZOVIX_VALUES_UTF8_H_
