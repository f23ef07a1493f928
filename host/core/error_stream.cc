/*
 * Writes error and notice text to one descriptor, in step with buffered standard output. ErrorLine
 * and Format stop if the output's reader is gone, otherwise they set wrote_error_, write through
 * the matching Notice call and then echo the unescaped text. The Notice calls build the whole text
 * first and pass it to WriteRaw, where all writing happens.
 */
#include "host/core/error_stream.h"

#include <cerrno>

#include "host/output/terminal_text.h"

namespace zovix {

void ErrorStream::Piece(std::string& out, std::string_view text) const {
  if (visible_) {
    AppendVisible(out, text);
  } else {
    out.append(text);
  }
}

void ErrorStream::WriteRaw(std::string_view bytes) {
  out_.Flush();  // a failure stays recorded in out_ for the host to act on
  if (bytes.empty()) return;
  if (before_shown_) {
    if (!before_shown_(bytes)) return;
    out_.Flush();  // what the page showed for it (a pause prompt wiped)
  }
  WriteFully(os_, fd_, bytes.data(), bytes.size());
}

bool ErrorStream::ReaderGone() {
  // A closed pipe shows only when something is written, so the flush has to come before the check.
  out_.Flush();
  return out_.error_code() == EPIPE;
}

void ErrorStream::ErrorLine(std::string_view line) {
  if (ReaderGone()) return;
  wrote_error_ = true;
  NoticeLine(line);
  if (echo_) echo_(line);
}

void ErrorStream::Format(std::string_view format, std::initializer_list<std::string_view> args) {
  if (ReaderGone()) return;
  wrote_error_ = true;
  NoticeFormat(format, args);
  if (!echo_) return;
  // Expanded a second time because the text already written may be escaped, while the echo takes
  // the bytes as given.
  std::string text;
  Expand(text, format, args, false);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  echo_(text);
}

void ErrorStream::NoticeLine(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  Piece(text, line);
  text.push_back('\n');
  WriteRaw(text);
}

void ErrorStream::NoticeFormat(std::string_view format,
                               std::initializer_list<std::string_view> args) {
  std::string text;
  Expand(text, format, args, true);
  WriteRaw(text);
}

void ErrorStream::Expand(std::string& text, std::string_view format,
                         std::initializer_list<std::string_view> args, bool shown) const {
  const std::string_view* next = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    // A "%" at the very end has no code after it and is kept, as in "100%".
    if (percent == std::string_view::npos || percent + 1 == format.size()) {
      text.append(format.substr(i));
      break;
    }
    text.append(format.substr(i, percent - i));
    const char code = format[percent + 1];
    if (code == 's' || code == 'd') {
      if (next != args.end()) {
        if (shown) {
          Piece(text, *next++);
        } else {
          text.append(*next++);
        }
      }
    } else if (code == '%') {
      text.push_back('%');
    } else {
      text.append(format.substr(percent, 2));
    }
    i = percent + 2;
  }
}

}  // namespace zovix
