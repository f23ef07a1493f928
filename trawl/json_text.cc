#include "trawl/json_text.h"

#include <charconv>
#include <cstring>

#include "values/utf8.h"

namespace trawl {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whether a byte is escaped inside a JSON string: what JSON requires (the
// controls below 0x20, '"' and '\\') and DEL, a control that a terminal
// obeys, so that the objects show on a terminal as they are and never
// drive it.
constexpr bool NeedsEscape(unsigned char b) {
  return b < 0x20 || b == '"' || b == '\\' || b == 0x7F;
}

struct EscapeTable {
  bool escape[256] = {};
  constexpr EscapeTable() {
    for (int b = 0; b < 256; ++b) escape[b] = NeedsEscape(static_cast<unsigned char>(b));
  }
};
constexpr EscapeTable kEscape;

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

inline uint64_t Load8(const unsigned char* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Whether any of the eight bytes of word is below 0x20, a '"', a '\' or
// DEL, or not ASCII: a byte that is escaped or that UTF-8 must check. (The test for
// "below 0x20" may also flag a byte that follows a flagged one; a flagged
// word is only looked at byte by byte.)
inline bool AnySpecial(uint64_t word) {
  auto zero_byte = [](uint64_t w) { return (w - kOnes) & ~w & kHighBits; };
  const uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighBits;
  return ((word & kHighBits) | below_space | zero_byte(word ^ ('"' * kOnes)) |
          zero_byte(word ^ ('\\' * kOnes)) | zero_byte(word ^ (0x7F * kOnes))) != 0;
}

void AppendEscape(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\t':
      out.append("\\t");
      break;
    case '\r':
      out.append("\\r");
      break;
    case '\b':
      out.append("\\b");
      break;
    case '\f':
      out.append("\\f");
      break;
    default: {
      const char escaped[6] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

// Appends bytes as the inside of a JSON string and gives true when they are
// well-formed UTF-8; otherwise gives false, with out as it may be left
// part-way (the caller cuts it back). One pass does both: words of eight
// bytes that hold nothing to escape and no byte above 0x7F are passed over
// whole.
bool AppendEscapedIfUtf8(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t run = 0;  // start of the bytes not yet appended, none of which is escaped
  size_t i = 0;
  while (i < size) {
    if (i + 8 <= size && !AnySpecial(Load8(p + i))) {
      i += 8;
      continue;
    }
    const unsigned char b = p[i];
    if (b >= 0x80) {
      const size_t length = zovix::Utf8SequenceLength(p + i, size - i);
      if (length == 0) return false;
      // The C1 controls (U+0080 to U+009F), which terminals obey too, as
      // \u0080 to \u009f.
      if (zovix::IsUtf8C1Control(p + i, length)) {
        out.append(bytes.data() + run, i - run);
        const unsigned char c1 = p[i + 1];
        const char escaped[6] = {'\\', 'u', '0', '0', kHexDigits[c1 >> 4], kHexDigits[c1 & 0xF]};
        out.append(escaped, sizeof escaped);
        run = i + length;
      }
      i += length;
      continue;
    }
    if (kEscape.escape[b]) {
      out.append(bytes.data() + run, i - run);
      AppendEscape(out, b);
      run = i + 1;
    }
    ++i;
  }
  out.append(bytes.data() + run, size - run);
  return true;
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t run = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (!kEscape.escape[p[i]]) continue;
    out.append(utf8.data() + run, i - run);
    AppendEscape(out, p[i]);
    run = i + 1;
  }
  out.append(utf8.data() + run, utf8.size() - run);
}

void AppendBase64(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  const size_t start = out.size();
  out.resize(start + (size + 2) / 3 * 4);
  char* to = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
    *to++ = kBase64Digits[group >> 18];
    *to++ = kBase64Digits[(group >> 12) & 0x3F];
    *to++ = kBase64Digits[(group >> 6) & 0x3F];
    *to++ = kBase64Digits[group & 0x3F];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = uint32_t{p[i]} << 16 | (two ? uint32_t{p[i + 1]} << 8 : 0);
    *to++ = kBase64Digits[group >> 18];
    *to++ = kBase64Digits[(group >> 12) & 0x3F];
    *to++ = two ? kBase64Digits[(group >> 6) & 0x3F] : '=';
    *to++ = '=';
  }
}

void AppendJsonData(std::string& out, std::string_view bytes) {
  const size_t start = out.size();
  out.append("{\"text\":\"");
  if (!AppendEscapedIfUtf8(out, bytes)) {
    out.resize(start);
    out.append("{\"bytes\":\"");
    AppendBase64(out, bytes);
  }
  out.append("\"}");
}

void AppendJsonInteger(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(result.ptr - digits));
}

}  // namespace trawl
