#include "host/output/terminal_text.h"

#include "values/utf8.h"

namespace zovix {
namespace {

// The caret form of a seven-bit control: "^[" for 0x1B, "^?" for 0x7F.
void AppendCaret(std::string& out, unsigned char b) {
  out.push_back('^');
  out.push_back(static_cast<char>(b ^ 0x40));
}

// One byte of 0x80 and up as "M-" and its low seven bits, themselves in
// caret form when they are a control.
void AppendMeta(std::string& out, unsigned char b) {
  out.append("M-");
  const auto low = static_cast<unsigned char>(b & 0x7F);
  if (low < 0x20 || low == 0x7F) {
    AppendCaret(out, low);
  } else {
    out.push_back(static_cast<char>(low));
  }
}

}  // namespace

void AppendVisible(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  auto copy_run = [&] { out.append(text.substr(run, i - run)); };
  while (i < size) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      if (IsTerminalControl(static_cast<char>(b))) {
        copy_run();
        AppendCaret(out, b);
        run = i + 1;
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(p + i, size - i);
    if (length == 0) {
      // A byte outside well-formed UTF-8: only 0x80-0x9F are controls.
      if (b <= 0x9F) {
        copy_run();
        AppendMeta(out, b);
        run = i + 1;
      }
      ++i;
      continue;
    }
    if (IsUtf8C1Control(p + i, length)) {
      copy_run();
      AppendMeta(out, p[i]);
      AppendMeta(out, p[i + 1]);
      run = i + length;
    }
    i += length;
  }
  copy_run();
}

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendVisible(out, text);
  return out;
}

}  // namespace zovix
