// Terminal safety: control bytes shown in a visible form.
//
// Text that reaches a terminal may hold bytes that drive it (escape
// sequences in a file name, a key or a record line). On a terminal the host
// shows every byte 0x00-0x1F except tab, and 0x7F, in caret notation: 0x1B
// becomes "^[", 0x0A "^J", 0x7F "^?". Text for a file or a pipe is never
// passed through here: it keeps its exact bytes.
#ifndef ZOVIX_HOST_OUTPUT_TERMINAL_TEXT_H_
#define ZOVIX_HOST_OUTPUT_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace zovix {

// True for the bytes that are shown escaped on a terminal.
constexpr bool IsTerminalControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t') || b == 0x7F;
}

// Appends text to out with every control byte in caret notation.
void AppendVisible(std::string& out, std::string_view text);

// The text with every control byte in caret notation.
std::string Visible(std::string_view text);

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_TERMINAL_TEXT_H_
