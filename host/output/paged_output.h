// Paged output: the terminal (standard output) and the printer, under a
// heading.
//
// Each device counts the rows of its current page as the screen shows them
// (host/output/screen_rows.h): a line wider than the device wraps onto more
// rows, and a line feed inside a text ends a row. A heading, once set, is
// printed at the top of every page. When the next line does not fit on the
// page it begins a new one: on the terminal, if pausing is allowed and the heading
// has no 'N', after a prompt that waits for one key (space or RETURN go on,
// Q quits the run, at once, without RETURN); on the printer after a form
// feed. A depth of 0 means one endless page. The terminal follows its
// window: after a resize the next row is counted against the new size.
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
#include "host/output/screen_rows.h"
#include "host/output/window_size.h"

namespace zovix {

struct PagedOutputConfig {
  int terminal_depth = 0;         // rows per terminal page, 0 endless
  int terminal_width = 0;         // columns of a terminal row, 0 never wraps
  bool terminal_visible = false;  // escape control bytes (a terminal)
  bool pause_allowed = false;     // standard input and output are terminals
  bool highlights = false;        // colour codes around highlight spans
  int printer_depth = 66;
  int printer_width = 0;
  HeadingClock clock;
  // The window the terminal's size follows; none: the size above is kept.
  WindowSize* window = nullptr;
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

  // A keyboard line was read: on a terminal its echo, the typed text and
  // the line end, ended the row.
  void InputEchoed(std::string_view typed);
  // The keyboard input ended (Ctrl-D) without a line end: the row the
  // prompt is on is ended, so what follows starts a row of its own.
  void InputEnded();

  // Before text that another stream (standard error) puts on the
  // terminal's screen: a page that cannot hold its rows ends first (with
  // the pause, where pages pause), and the rows count on the page, so
  // that the top of every page stays in view. Quitting at that pause
  // throws HostEnding, as at any pause.
  void BeforeShownBeside(std::string_view shown);

  // The terminal's page width now: its window's after a resize.
  int terminal_width() const { return terminal_.width; }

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
    int width = 0;  // columns a row holds, 0: rows never wrap
    long page = 1;
    long rows = 0;       // rows on the current page, heading included
    long body_rows = 0;  // rows below the heading
    bool mid_row = false;
    ScreenColumn column;      // where the row being written stands
    bool heading_due = true;  // print the heading before the next row
    bool break_due = false;   // begin a new page before the next row
    bool any_rows = false;    // anything written since the last page start
    bool headed = false;      // a heading has been shown on this device
  };

  // text, then a line end when line_end; headed: under the heading.
  template <typename Sink>
  void Write(Device<Sink>& d, std::string_view text, bool line_end, bool headed,
             std::span<const HighlightSpan> spans = {});
  // Before shown bytes go to d: a new page when they need more rows than
  // the page has left (rows: those they end, plus the one they end on).
  template <typename Sink>
  void BeginWrite(Device<Sink>& d, bool headed, long rows);
  template <typename Sink>
  void StartRow(Device<Sink>& d, bool headed, long rows);
  template <typename Sink>
  void NewPage(Device<Sink>& d, bool pause);
  // The rows shown bytes end on d from column `at`, which they move.
  template <typename Sink>
  static long RowsEndedOn(const Device<Sink>& d, std::string_view shown, ScreenColumn& at);
  // A resized window: the terminal's depth and width from its new size.
  // Asked before every row, so the check is inline.
  void FollowWindow() {
    if (config_.window != nullptr && config_.window->TakeChange()) TakeWindowSize();
  }
  void TakeWindowSize();
  template <typename Sink>
  long RowLimit(const Device<Sink>& d) const;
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
