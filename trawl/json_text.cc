#include "trawl/json_text.h"

#include <charconv>
#include <cstring>

#include "values/utf8.h"

namespace trawl {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whether a byte must be escaped inside a JSON string.
constexpr bool NeedsEscape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

struct EscapeTable {
  bool escape[256] = {};
  constexpr EscapeTable() {
    for (int b = 0; b < 256; ++b) escape[b] = NeedsEscape(static_cast<unsigned char>(b));
  }
};
constexpr EscapeTable kEscape;

// Whether the eight bytes at p are all ASCII.
inline bool AllAscii(const unsigned char* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    // Most text is ASCII: eight bytes at a time while it is.
    while (i + 8 <= size && AllAscii(p + i)) i += 8;
    if (i == size) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t length = zovix::Utf8SequenceLength(p + i, size - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void AppendJsonEscaped(std::string& out, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  size_t run = 0;  // start of the bytes not yet appended, which need no escape
  for (size_t i = 0; i < size; ++i) {
    if (!kEscape.escape[p[i]]) continue;
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    const unsigned char b = p[i];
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
  out.append(utf8.data() + run, size - run);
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
  if (IsUtf8(bytes)) {
    out.append("{\"text\":\"");
    AppendJsonEscaped(out, bytes);
  } else {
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
