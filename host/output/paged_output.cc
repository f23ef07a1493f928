#include "host/output/paged_output.h"

#include <cstring>

#include "host/core/ending.h"
#include "values/scan.h"

namespace zovix {

PagedOutput::PagedOutput(const PagedOutputConfig& config, OutStream& terminal, Keyboard& keyboard)
    : config_(config),
      out_(terminal),
      keyboard_(keyboard),
      terminal_(terminal, config.terminal_visible, config.highlights) {
  terminal_.depth = config.terminal_depth > 0 ? config.terminal_depth : 0;
  printer_.depth = config.printer_depth > 0 ? config.printer_depth : 0;
}

// The one choice between the devices, made once per call.
void PagedOutput::PrintLine(std::string_view text) {
  if (printer_on_) {
    Line(printer_, text, true);
  } else {
    Line(terminal_, text, true);
  }
}

void PagedOutput::PrintLine(std::string_view text, std::span<const HighlightSpan> spans) {
  if (printer_on_) {
    Line(printer_, text, true, spans);
  } else {
    Line(terminal_, text, true, spans);
  }
}

void PagedOutput::PrintText(std::string_view text) {
  if (printer_on_) {
    Text(printer_, text, true);
  } else {
    Text(terminal_, text, true);
  }
}

void PagedOutput::TerminalLine(std::string_view text) { Line(terminal_, text, !printer_on_); }
void PagedOutput::TerminalText(std::string_view text) { Text(terminal_, text, !printer_on_); }

template <typename Sink>
int PagedOutput::RowsIn(const Device<Sink>& d, std::string_view text) {
  // Pages without an end count no rows; escaped line feeds make none.
  if (d.depth == 0 || d.sink.escapes() || text.empty()) return 0;
  // Most texts hold no line feed: one memchr says so faster than a count.
  if (std::memchr(text.data(), '\n', text.size()) == nullptr) return 0;
  return static_cast<int>(scan::Count(text, '\n'));
}

template <typename Sink>
int PagedOutput::RowLimit(const Device<Sink>& d) const {
  // A pausing terminal keeps its last row for the prompt.
  const int limit = Pausing(d) ? d.depth - 1 : d.depth;
  return limit > 0 ? limit : 1;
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
  if (pause) Pause();
  if constexpr (Sink::kFormFeeds) d.sink.Own("\f");
  if (d.headed) ++d.page;
  d.rows = 0;
  d.body_rows = 0;
  d.heading_due = true;
  d.break_due = false;
  d.any_rows = false;
}

template <typename Sink>
void PagedOutput::StartRow(Device<Sink>& d, bool headed) {
  if (d.break_due) {
    NewPage(d, false);
  } else if (d.depth > 0 && d.body_rows > 0 && d.rows >= RowLimit(d)) {
    NewPage(d, Pausing(d));
  }
  if (d.heading_due && headed) {
    d.heading_due = false;
    if (!heading_.empty()) {
      // The heading's own line ends are real even on a terminal: only its
      // literal text is escaped, inside Expand.
      const std::string text = heading_.Expand(d.page, config_.clock, d.sink.escapes());
      d.sink.Own(text);
      d.rows += static_cast<int>(scan::Count(text, '\n'));
      d.headed = true;
    }
  }
  d.any_rows = true;
}

template <typename Sink>
void PagedOutput::BeginWrite(Device<Sink>& d, bool headed) {
  if (d.mid_row && !d.break_due) return;
  if (d.mid_row) {
    // A new heading starts its page on a row of its own.
    d.sink.Own("\n");
    d.mid_row = false;
  }
  StartRow(d, headed);
}

template <typename Sink>
void PagedOutput::Line(Device<Sink>& d, std::string_view text, bool headed,
                       std::span<const HighlightSpan> spans) {
  BeginWrite(d, headed);
  if (spans.empty()) {
    d.sink.Text(text, true);
  } else {
    d.sink.Highlighted(text, spans, true);
  }
  const int rows = 1 + RowsIn(d, text);
  d.rows += rows;
  d.body_rows += rows;
  d.mid_row = false;
}

template <typename Sink>
void PagedOutput::Text(Device<Sink>& d, std::string_view text, bool headed) {
  if (text.empty()) return;
  BeginWrite(d, headed);
  d.sink.Text(text, false);
  const int rows = RowsIn(d, text);
  d.rows += rows;
  d.body_rows += rows;
  // Escaped, a line feed ends no row.
  d.mid_row = d.sink.escapes() || text.back() != '\n';
}

void PagedOutput::InputEchoed() {
  if (!terminal_.mid_row) return;
  terminal_.mid_row = false;
  ++terminal_.rows;
  ++terminal_.body_rows;
}

void PagedOutput::Pause() {
  bool shown = false;
  const char key = keyboard_.ReadKeyOf(kPauseKeys, [&] {
    out_.Append(kPausePrompt);
    shown = out_.Flush();
    return shown;
  });
  if (!shown) return;  // the owner reports the failed output
  // The prompt goes from the screen (the key was not echoed): the next
  // page starts on its row, and after Q the shell's prompt does.
  out_.Append('\r');
  for (std::size_t i = 0; i < kPausePrompt.size(); ++i) out_.Append(' ');
  out_.Append('\r');
  if (key != ' ' && key != '\r' && key != '\n') throw HostEnding{kStatusDone};
}

}  // namespace zovix
