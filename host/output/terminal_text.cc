#include "host/output/terminal_text.h"

namespace zovix {

void AppendVisible(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsTerminalControl(text[i])) continue;
    out.append(text.substr(run, i - run));
    out.push_back('^');
    out.push_back(static_cast<char>(static_cast<unsigned char>(text[i]) ^ 0x40));
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendVisible(out, text);
  return out;
}

}  // namespace zovix
