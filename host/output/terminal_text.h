// Terminal safety: control bytes shown in a visible form.
//
// Text that reaches a terminal may hold bytes that drive it (escape
// sequences in a file name, a key or a record line). On a terminal the host
// shows them escaped, as cat -v does:
//   - the C0 controls 0x00-0x1F except tab, and 0x7F, in caret notation:
//     0x1B becomes "^[", 0x0A "^J", 0x7F "^?";
//   - the C1 controls, which terminals obey as well: a byte 0x80-0x9F that
//     is not part of a well-formed UTF-8 sequence, and the characters
//     U+0080-U+009F in UTF-8 (C2 80..C2 9F), byte by byte with "M-" before
//     the caret form of the byte's low seven bits: 0x9B becomes "M-^[",
//     U+009B (C2 9B) "M-BM-^[".
// Every other byte, well-formed UTF-8 text and stray bytes 0xA0-0xFF
// included, passes unchanged. Text for a file or a pipe is never passed
// through here: it keeps its exact bytes.
#ifndef ZOVIX_HOST_OUTPUT_TERMINAL_TEXT_H_
#define ZOVIX_HOST_OUTPUT_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace zovix {

// True for the ASCII bytes that are shown escaped on a terminal.
constexpr bool IsTerminalControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t') || b == 0x7F;
}

// Appends text to out with every control shown escaped.
void AppendVisible(std::string& out, std::string_view text);

// The text with every control shown escaped.
std::string Visible(std::string_view text);

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_TERMINAL_TEXT_H_
