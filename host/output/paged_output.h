// Paged output: the terminal (standard output) and the printer, under a
// heading.
//
// Each device counts the rows of its current page. A heading, once set, is
// printed at the top of every page. When a page is full the next row
// begins a new page: on the terminal, if pausing is allowed and the heading
// has no 'N', after a prompt that waits for one key (space or RETURN go on,
// Q quits the run, at once, without RETURN); on the printer after a form
// feed. A depth of 0 means one endless page.
//
// Setting a heading starts a new page on every device that already shows
// rows; pages are numbered from 1 at the first heading.
//
// Each device writes through its own sink type (host/output/page_sink.h): the
// terminal's bytes go to an OutStream (escaped when it is a terminal), the
// printer's collect into the print job, handed over when the run ends.
// This unit reports no errors: its owner checks the OutStream after each
// call. Quitting at a pause throws HostEnding with status 0.
#ifndef ZOVIX_HOST_OUTPUT_PAGED_OUTPUT_H_
#define ZOVIX_HOST_OUTPUT_PAGED_OUTPUT_H_

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/core/keyboard.h"
#include "host/output/heading.h"
#include "host/output/out_stream.h"
#include "host/output/page_sink.h"

namespace zovix {

struct PagedOutputConfig {
  int terminal_depth = 0;         // rows per terminal page, 0 endless
  bool terminal_visible = false;  // escape control bytes (a terminal)
  bool pause_allowed = false;     // standard input and output are terminals
  bool highlights = false;        // colour codes around highlight spans
  int printer_depth = 66;
  HeadingClock clock;
};

// What the pause prompt shows.
inline constexpr std::string_view kPausePrompt = "-- SPACE/RETURN: next, Q: quit -- ";
// The keys the pause answers to: space, RETURN (as either byte), Q, and
// Ctrl-D, which ends the input as Q does.
inline constexpr std::string_view kPauseKeys = " \r\nqQ\x04";

class PagedOutput {
 public:
  PagedOutput(const PagedOutputConfig& config, OutStream& terminal, Keyboard& keyboard);

  // To the printer while it is on, else the terminal.
  void PrintLine(std::string_view text);
  // The same with parts of text set off in colour, on the terminal when
  // highlights are on (page_sink.h); the text's bytes are as above.
  void PrintLine(std::string_view text, std::span<const HighlightSpan> spans);
  void PrintText(std::string_view text);
  // Always the terminal.
  // While the printer is on, the terminal is not the paged output: its
  // lines show no heading there.
  void TerminalLine(std::string_view text);
  void TerminalText(std::string_view text);

  // Off: never a pause between pages, whatever the heading says. On (the
  // default): a pause where the terminal and the heading allow one.
  void SetPause(bool on) { pause_on_ = on; }

  void SetPrinter(bool on) { printer_on_ = on; }
  bool printer_on() const { return printer_on_; }
  void SetHeading(std::string_view text);

  // A keyboard line was read: on a terminal its echo ended the row.
  void InputEchoed();

  // The printer's pages so far (the print job); "" when nothing was printed.
  const std::string& print_job() const { return printer_.sink.job(); }

 private:
  // The page state of one device, and the sink its bytes go to.
  template <typename Sink>
  struct Device {
    template <typename... Args>
    explicit Device(Args&&... args) : sink(std::forward<Args>(args)...) {}
    Sink sink;
    int depth = 0;
    long page = 1;
    int rows = 0;       // rows on the current page, heading included
    int body_rows = 0;  // rows below the heading
    bool mid_row = false;
    bool heading_due = true;  // print the heading before the next row
    bool break_due = false;   // begin a new page before the next row
    bool any_rows = false;    // anything written since the last page start
    bool headed = false;      // a heading has been shown on this device
  };

  template <typename Sink>
  void Line(Device<Sink>& d, std::string_view text, bool headed,
            std::span<const HighlightSpan> spans = {});
  template <typename Sink>
  void Text(Device<Sink>& d, std::string_view text, bool headed);
  template <typename Sink>
  void BeginWrite(Device<Sink>& d, bool headed);
  template <typename Sink>
  void StartRow(Device<Sink>& d, bool headed);
  template <typename Sink>
  void NewPage(Device<Sink>& d, bool pause);
  // Rows that the line feeds inside the command's text make on d.
  template <typename Sink>
  static int RowsIn(const Device<Sink>& d, std::string_view text);
  template <typename Sink>
  int RowLimit(const Device<Sink>& d) const;
  // Whether a full page on d waits for a key.
  template <typename Sink>
  bool Pausing(const Device<Sink>&) const {
    return Sink::kMayPause && pause_on_ && config_.pause_allowed && !heading_.no_pause();
  }
  void Pause();

  PagedOutputConfig config_;
  OutStream& out_;
  Keyboard& keyboard_;
  Device<StreamSink> terminal_;
  Device<JobSink> printer_;
  bool printer_on_ = false;
  bool pause_on_ = true;
  Heading heading_;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_PAGED_OUTPUT_H_
