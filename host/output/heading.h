// Page headings: the text with its codes, expanded for one page.
//
// Codes stand inside single quotes, one letter each, several letters may
// share one pair of quotes ('PL'):
//   T  time and date, "HH:MM:SS  DD Mon YYYY"
//   D  date, "DD Mon YYYY"
//   P  page number, right-aligned in four columns (wider past 9999)
//   L  line end
//   N  no pause between pages (expands to nothing)
// Two single quotes in a row stand for one quote character. Other letters
// inside quotes expand to nothing; a quote left open runs to the end.
#ifndef ZOVIX_HOST_OUTPUT_HEADING_H_
#define ZOVIX_HOST_OUTPUT_HEADING_H_

#include <ctime>
#include <string>
#include <string_view>

namespace zovix {

// The clock texts of 'T' and 'D', fixed for a run.
struct HeadingClock {
  std::string time_and_date;  // 'T'
  std::string date;           // 'D'

  // From a time in seconds since 1970; UTC when utc, else local time.
  static HeadingClock At(std::time_t when, bool utc);
};

class Heading {
 public:
  Heading() = default;
  explicit Heading(std::string_view text);

  bool empty() const { return text_.empty(); }
  // Whether the heading holds the code 'N'.
  bool no_pause() const { return no_pause_; }

  // The heading for page `page`, ending with one line end. Literal text is
  // shown through the terminal escaping when `visible` is set; the line
  // ends of 'L' are real line ends either way.
  std::string Expand(long page, const HeadingClock& clock, bool visible) const;

 private:
  std::string text_;
  bool no_pause_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_HEADING_H_
