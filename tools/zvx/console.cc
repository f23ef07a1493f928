/*
 * Collects results in buffer_ and passes them to WriteOut once kFlushBytes have gathered, or
 * sooner when an error line has to follow them. The first failed write goes to Lost, which sets
 * failed_; from then on the output methods return at once. Finish has to be the last call, since
 * it writes what is still buffered and only then settles the exit status.
 */
#include "tools/zvx/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/output/terminal_text.h"
#include "values/value_ops.h"

namespace zvx {

void Console::Out(std::string_view text) {
  if (failed_) return;
  buffer_.append(text);
  if (buffer_.size() >= kFlushBytes) Flush();
}

void Console::OutText(std::string_view text) {
  if (failed_) return;
  if (out_terminal_) {
    zovix::AppendVisible(buffer_, text);
  } else {
    buffer_.append(text);
  }
  if (buffer_.size() >= kFlushBytes) Flush();
}

void Console::OutRecord(zovix::DynArray& record, bool raw) {
  if (failed_) return;
  char* const data = record.data();
  const std::size_t size = record.size();
  // The marks become line feeds first, so the terminal loop below splits at them: a, mark, b
  // prints as the lines a and b.
  if (!raw) std::replace(data, data + size, static_cast<char>(zovix::kAttributeMark), '\n');
  if (out_terminal_) {
    // Line by line, so that the line feeds stay line feeds.
    std::string_view rest(data, size);
    for (;;) {
      const std::size_t end = rest.find('\n');
      OutText(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      Out("\n");
      rest.remove_prefix(end + 1);
    }
  } else if (size >= kFlushBytes) {
    // A large record goes out straight from where it lies.
    if (Flush() && !WriteOut(std::string_view(data, size))) Lost(errno);
  } else {
    Out(std::string_view(data, size));
  }
  if (!raw) Out("\n");
}

void Console::Error(std::string_view line) {
  Flush();
  std::string text = "zvx: ";
  if (err_terminal_) {
    zovix::AppendVisible(text, line);
  } else {
    text.append(line);
  }
  text.push_back('\n');
  WriteErr(text);
}

void Console::ErrorNote(std::string_view line) {
  Flush();
  std::string text(line);
  text.push_back('\n');
  WriteErr(text);
}

bool Console::Flush() {
  if (failed_) return false;
  if (!buffer_.empty() && !WriteOut(buffer_)) {
    Lost(errno);
    return false;
  }
  buffer_.clear();
  return true;
}

void Console::Lost(int error) {
  // Both are set before Error is called: Error flushes, and with failed_ still false and the bytes
  // still buffered it would write again, fail and come back here.
  failed_ = true;
  buffer_.clear();
  // A reader that closed its end of a pipe has all it wanted: no message.
  if (error == EPIPE) return;
  output_lost_ = true;
  Error(std::string("cannot write the output: ") + std::strerror(error));
}

int Console::Finish(int status) {
  Flush();
  return output_lost_ ? kExitFailed : status;
}

// The base class is built before os_, so its arguments use the parameter os.
ProcessConsole::ProcessConsole(zovix::OsCalls& os)
    : Console(os.IsTerminal(STDOUT_FILENO) == 1, os.IsTerminal(STDERR_FILENO) == 1), os_(os) {}

bool ProcessConsole::WriteOut(std::string_view bytes) {
  return zovix::WriteFully(os_, STDOUT_FILENO, bytes.data(), bytes.size());
}

void ProcessConsole::WriteErr(std::string_view bytes) {
  zovix::WriteFully(os_, STDERR_FILENO, bytes.data(), bytes.size());
}

}  // namespace zvx
