// Formatting masks and output conversions. Every one of them keeps the
// length of a text except justification, which only ever adds fill.
//
// Printable bytes, for "MCP." and "MCPU" (these texts go to terminals, so a
// byte that could drive one never passes through):
//   - 0x20..0x7E, printable ASCII;
//   - the bytes of a well-formed UTF-8 sequence of two to four bytes, so
//     non-ASCII text stays readable, except the C1 controls U+0080..U+009F
//     (C2 80..C2 9F), which terminals obey like control bytes.
// Everything else is not printable: the controls 0x00..0x1F (tab included)
// and 0x7F, the marks 0xFC..0xFE, and every byte of 0x80 and up that is not
// part of a well-formed sequence (overlong forms, surrogates, code points
// above U+10FFFF and cut sequences included). Each such byte is replaced by
// exactly one byte, so a converted text is as long as the original.
#include <cstring>

#include "values/utf8.h"
#include "values/value_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zovix {
namespace {

// Length of the well-formed UTF-8 sequence starting at p (at most left
// bytes), or 0 when there is none there or it encodes a C1 control.
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
  const std::size_t n = Utf8SequenceLength(p, left);
  return IsUtf8C1Control(p, n) ? 0 : n;
}

// Number of leading bytes of p (at most n) that are printable ASCII.
std::size_t AsciiPrintableRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Flipping the top bit maps the unsigned range 0x20..0x7E onto signed
  // -96..-2, which two signed compares test.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i above = _mm_set1_epi8(-97);
  const __m128i below = _mm_set1_epi8(-1);
  for (; i + 16 <= n; i += 16) {
    const __m128i t = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(t, above), _mm_cmplt_epi8(t, below));
    const int mask = _mm_movemask_epi8(ok);
    if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask & 0xFFFF));
  }
#endif
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b > 0x7E) break;
  }
  return i;
}

// Replaces every non-printable byte of data: by dot, or, when marks is
// set, each mark by its own sign ("^" for AM, "]" for VM, "\" for SVM).
void ReplaceUnprintable(char* data, std::size_t size, char dot, bool marks) {
  std::size_t i = 0;
  while (i < size) {
    i += AsciiPrintableRun(data + i, size - i);
    if (i >= size) break;
    const auto b = static_cast<unsigned char>(data[i]);
    if (b >= 0x80) {
      const std::size_t n = Utf8Length(reinterpret_cast<const unsigned char*>(data + i), size - i);
      if (n > 0) {
        i += n;
        continue;
      }
    }
    char sub = dot;
    if (marks) {
      if (data[i] == AM)
        sub = '^';
      else if (data[i] == VM)
        sub = ']';
      else if (data[i] == SVM)
        sub = '\\';
    }
    data[i++] = sub;
  }
}

// Justification masks: "R" or "L", a fill sign ("%" zero, "#" space, "*"
// star), then the width in decimal digits. false when mask is not one.
bool ParseJustify(std::string_view mask, bool& right, char& fill, std::size_t& width) {
  if (mask.size() < 3 || mask.size() > 8) return false;
  if (mask[0] != 'R' && mask[0] != 'L') return false;
  right = mask[0] == 'R';
  switch (mask[1]) {
    case '%':
      fill = '0';
      break;
    case '#':
      fill = ' ';
      break;
    case '*':
      fill = '*';
      break;
    default:
      return false;
  }
  width = 0;
  for (char c : mask.substr(2)) {
    if (c < '0' || c > '9') return false;
    width = width * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

}  // namespace

void PrintableInPlace(char* data, std::size_t size) { ReplaceUnprintable(data, size, '.', true); }

void DotUnprintableInPlace(char* data, std::size_t size) {
  ReplaceUnprintable(data, size, '.', false);
}

DynArray FormatMask(std::string_view x, std::string_view mask) {
  DynArray out(x);
  if (mask == "MCP.") {
    DotUnprintableInPlace(out.data(), out.size());
    return out;
  }
  bool right = true;
  char fill = '0';
  std::size_t width = 0;
  if (ParseJustify(mask, right, fill, width) && x.size() < width) {
    // Never cut: a text as wide as the mask or wider is shown whole.
    if (right) {
      out.bytes().insert(std::size_t{0}, width - x.size(), fill);
    } else {
      out.bytes().append(width - x.size(), fill);
    }
  }
  return out;
}

DynArray Convert(std::string_view x, std::string_view code) {
  DynArray out(x);
  if (code == "MCU") {
    UpperCaseInPlace(out.data(), out.size());
  } else if (code == "MCPU") {
    PrintableInPlace(out.data(), out.size());
  }
  return out;
}

}  // namespace zovix
