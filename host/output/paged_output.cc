#include "host/output/paged_output.h"

#include <cstring>

#include "host/core/ending.h"
#include "host/output/terminal_text.h"

namespace zovix {

PagedOutput::PagedOutput(const PagedOutputConfig& config, OutStream& terminal,
                         Keyboard& keyboard)
    : config_(config), out_(terminal), keyboard_(keyboard) {
  terminal_.depth = config.terminal_depth > 0 ? config.terminal_depth : 0;
  printer_.is_printer = true;
  printer_.depth = config.printer_depth > 0 ? config.printer_depth : 0;
}

int PagedOutput::CountLineFeeds(std::string_view text) {
  if (text.empty()) return 0;  // an empty view may carry no data pointer
  int count = 0;
  if (text.empty()) return 0;  // an empty view may hold no pointer at all
  const char* p = text.data();
  const char* end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
         nullptr) {
    ++count;
    ++p;
  }
  return count;
}

int PagedOutput::RowLimit(const Device& d) const {
  // A pausing terminal keeps its last row for the prompt.
  const int limit = Pausing(d) ? d.depth - 1 : d.depth;
  return limit > 0 ? limit : 1;
}

void PagedOutput::SetHeading(std::string_view text) {
  heading_ = Heading(text);
  for (Device* d : {&terminal_, &printer_}) {
    if (d->any_rows) d->break_due = true;
    d->heading_due = true;
  }
}

void PagedOutput::Put(Device& d, std::string_view bytes) {
  if (d.is_printer) {
    job_.append(bytes);
  } else if (config_.terminal_visible) {
    scratch_.clear();
    AppendVisible(scratch_, bytes);
    out_.Append(scratch_);
  } else {
    out_.Append(bytes);
  }
}

void PagedOutput::NewPage(Device& d, bool pause) {
  if (pause) Pause();
  if (d.is_printer) job_.push_back('\f');
  if (d.headed) ++d.page;
  d.rows = 0;
  d.body_rows = 0;
  d.heading_due = true;
  d.break_due = false;
  d.any_rows = false;
}

void PagedOutput::StartRow(Device& d, bool headed) {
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
      const std::string text =
          heading_.Expand(d.page, config_.clock, !d.is_printer && config_.terminal_visible);
      if (d.is_printer) {
        job_.append(text);
      } else {
        out_.Append(text);
      }
      d.rows += CountLineFeeds(text);
      d.headed = true;
    }
  }
  d.any_rows = true;
}

void PagedOutput::BeginWrite(Device& d, bool headed) {
  if (d.mid_row && !d.break_due) return;
  if (d.mid_row) {
    // A new heading starts its page on a row of its own.
    if (d.is_printer) {
      job_.push_back('\n');
    } else {
      out_.Append('\n');
    }
    d.mid_row = false;
  }
  StartRow(d, headed);
}

void PagedOutput::Line(Device& d, std::string_view text, bool headed) {
  BeginWrite(d, headed);
  Put(d, text);
  if (d.is_printer) {
    job_.push_back('\n');
  } else {
    out_.Append('\n');
  }
  // Line feeds inside the text make rows too, unless the terminal shows
  // them escaped.
  int rows = 1;
  if (d.depth > 0 && (d.is_printer || !config_.terminal_visible)) rows += CountLineFeeds(text);
  d.rows += rows;
  d.body_rows += rows;
  d.mid_row = false;
}

void PagedOutput::Text(Device& d, std::string_view text, bool headed) {
  if (text.empty()) return;
  BeginWrite(d, headed);
  Put(d, text);
  if (d.depth > 0 && (d.is_printer || !config_.terminal_visible)) {
    const int rows = CountLineFeeds(text);
    d.rows += rows;
    d.body_rows += rows;
  }
  d.mid_row = d.is_printer || !config_.terminal_visible ? text.back() != '\n' : true;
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
