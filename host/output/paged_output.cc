#include "host/output/paged_output.h"

#include <type_traits>

#include "host/core/ending.h"

namespace zovix {

PagedOutput::PagedOutput(const PagedOutputConfig& config, OutStream& terminal, Keyboard& keyboard)
    : config_(config),
      out_(terminal),
      keyboard_(keyboard),
      terminal_(terminal, config.terminal_visible, config.highlights) {
  terminal_.depth = config.terminal_depth > 0 ? config.terminal_depth : 0;
  terminal_.width = config.terminal_width > 0 ? config.terminal_width : 0;
  printer_.depth = config.printer_depth > 0 ? config.printer_depth : 0;
  printer_.width = config.printer_width > 0 ? config.printer_width : 0;
}

// The one choice between the devices, made once per call.
void PagedOutput::PrintLine(std::string_view text) {
  if (printer_on_) {
    Write(printer_, text, true, true);
  } else {
    Write(terminal_, text, true, true);
  }
}

void PagedOutput::PrintLine(std::string_view text, std::span<const HighlightSpan> spans) {
  if (printer_on_) {
    Write(printer_, text, true, true, spans);
  } else {
    Write(terminal_, text, true, true, spans);
  }
}

void PagedOutput::PrintText(std::string_view text) {
  if (printer_on_) {
    Write(printer_, text, false, true);
  } else {
    Write(terminal_, text, false, true);
  }
}

void PagedOutput::TerminalLine(std::string_view text) {
  Write(terminal_, text, true, !printer_on_);
}
void PagedOutput::TerminalText(std::string_view text) {
  Write(terminal_, text, false, !printer_on_);
}

template <typename Sink>
long PagedOutput::RowsEndedOn(const Device<Sink>& d, std::string_view shown, ScreenColumn& at) {
  return RowsEnded(shown, d.width, at);
}

template <typename Sink>
long PagedOutput::RowLimit(const Device<Sink>& d) const {
  // A pausing terminal keeps its last row for the prompt.
  const long limit = Pausing(d) ? d.depth - 1 : d.depth;
  return limit > 0 ? limit : 1;
}

void PagedOutput::TakeWindowSize() {
  const TerminalSize size = config_.window->Read();
  // A side the terminal does not report keeps what it was.
  if (size.rows > 0) terminal_.depth = size.rows;
  if (size.columns > 0) terminal_.width = size.columns;
}

void PagedOutput::SetHeading(std::string_view text) {
  heading_ = Heading(text);
  auto restart = [](auto& d) {
    if (d.any_rows) d.break_due = true;
    d.heading_due = true;
  };
  restart(terminal_);
  restart(printer_);
}

template <typename Sink>
void PagedOutput::NewPage(Device<Sink>& d, bool pause) {
  if (pause) {
    Pause();
    // The window may have changed while the prompt waited.
    FollowWindow();
  }
  if constexpr (Sink::kFormFeeds) d.sink.Own("\f");
  if (d.headed) ++d.page;
  d.rows = 0;
  d.body_rows = 0;
  d.heading_due = true;
  d.break_due = false;
  d.any_rows = false;
}

template <typename Sink>
void PagedOutput::StartRow(Device<Sink>& d, bool headed, long rows) {
  if (d.break_due) {
    NewPage(d, false);
  } else if (d.depth > 0 && d.body_rows > 0 && d.rows + rows > RowLimit(d)) {
    NewPage(d, Pausing(d));
  }
  if (d.heading_due && headed) {
    d.heading_due = false;
    if (!heading_.empty()) {
      // The heading's own line ends are real even on a terminal: only its
      // literal text is escaped, inside Expand.
      const std::string text = heading_.Expand(d.page, config_.clock, d.sink.escapes());
      d.sink.Own(text);
      ScreenColumn at;
      d.rows += RowsEndedOn(d, text, at);
      d.headed = true;
    }
  }
  d.any_rows = true;
}

template <typename Sink>
void PagedOutput::BeginWrite(Device<Sink>& d, bool headed, long rows) {
  if (d.mid_row && !d.break_due) return;
  if (d.mid_row) {
    // A new heading starts its page on a row of its own.
    d.sink.Own("\n");
    d.mid_row = false;
    d.column = {};
  }
  StartRow(d, headed, rows);
}

template <typename Sink>
void PagedOutput::Write(Device<Sink>& d, std::string_view text, bool line_end, bool headed,
                        std::span<const HighlightSpan> spans) {
  if (text.empty() && !line_end) return;
  if constexpr (std::is_same_v<Sink, StreamSink>) FollowWindow();
  const std::string_view shown = d.sink.Shown(text, spans);
  // Escaped, a line feed is "^J" and ends no row.
  const bool ends_row = line_end || shown.back() == '\n';
  // The bytes start on the row being written, unless a new heading's page
  // comes first. Pages without an end count nothing.
  ScreenColumn at = d.mid_row && !d.break_due ? d.column : ScreenColumn{};
  long ended = 0;
  if (d.depth > 0) ended = RowsEndedOn(d, shown, at) + (line_end ? 1 : 0);
  BeginWrite(d, headed, ended + (ends_row ? 0 : 1));
  d.sink.Own(shown);
  if (line_end) d.sink.Own('\n');
  d.rows += ended;
  d.body_rows += ended;
  d.mid_row = !ends_row;
  d.column = ends_row ? ScreenColumn{} : at;
}

void PagedOutput::BeforeShownBeside(std::string_view shown) {
  Device<StreamSink>& d = terminal_;
  // While the printer takes the report the terminal shows no pages.
  if (shown.empty() || d.depth == 0 || printer_on_) return;
  FollowWindow();
  const bool ends_row = shown.back() == '\n';
  if (!d.mid_row) {
    // As a line of the page's own: a new page first when it does not fit,
    // under the heading once one has been shown here.
    ScreenColumn at;
    StartRow(d, d.headed && !printer_on_, RowsEndedOn(d, shown, at) + (ends_row ? 0 : 1));
  }
  // Counted after the page began, whose window may be another.
  ScreenColumn at = d.mid_row ? d.column : ScreenColumn{};
  const long ended = RowsEndedOn(d, shown, at);
  d.rows += ended;
  d.body_rows += ended;
  d.mid_row = !ends_row;
  d.column = ends_row ? ScreenColumn{} : at;
}

void PagedOutput::InputEchoed(std::string_view typed) {
  if (!terminal_.mid_row) return;
  if (terminal_.depth > 0) {
    const long rows = RowsEndedOn(terminal_, typed, terminal_.column) + 1;
    terminal_.rows += rows;
    terminal_.body_rows += rows;
  }
  terminal_.mid_row = false;
  terminal_.column = {};
}

void PagedOutput::InputEnded() {
  if (!terminal_.mid_row) return;
  terminal_.sink.Own("\n");
  InputEchoed({});
}

void PagedOutput::Pause() {
  // The prompt goes from the screen once the wait is over (the key was not
  // echoed): the next page starts on its row, and after Q, or a signal that
  // ends the run (Ctrl-C), the shell's prompt does.
  std::string clear = "\r";
  clear.append(kPausePrompt.size(), ' ');
  clear.push_back('\r');
  bool shown = false;
  const char key = keyboard_.ReadKeyOf(
      kPauseKeys,
      [&] {
        out_.Append(kPausePrompt);
        shown = out_.Flush();
        return shown;
      },
      out_.fd(), clear);
  if (!shown) return;  // the owner reports the failed output
  out_.Append(clear);
  if (key != ' ' && key != '\r' && key != '\n') throw HostEnding{kStatusDone};
}

}  // namespace zovix
