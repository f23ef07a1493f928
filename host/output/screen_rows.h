// The rows text takes on a terminal: its line feeds, and the rows a line
// wider than the window wraps onto.
//
// The text is the bytes as they go to the device (already escaped on a
// terminal). A grapheme cluster takes its columns (values/display_width.h);
// a cluster that does not fit the rest of the row starts the next one, as a
// terminal wraps it. A line of exactly the window's width ends one row: the
// terminal keeps the cursor at the margin until the next character. A tab
// moves to the next multiple of eight columns, no further than the margin;
// a colour code (ESC, "[", parameters, a final letter) takes no column;
// carriage return goes back to the row's start; other control bytes take
// no column.
#ifndef ZOVIX_HOST_OUTPUT_SCREEN_ROWS_H_
#define ZOVIX_HOST_OUTPUT_SCREEN_ROWS_H_

#include <cstddef>
#include <string_view>

#include "values/display_width.h"

namespace zovix {

// Where the cursor stands on its row: 0 at the row's start, up to width at
// the margin.
struct ScreenColumn {
  int column = 0;
};

// Moves `at` over text on a window `width` columns wide (0: rows never
// wrap) and gives the rows the text ended: one per line feed, one per wrap.
inline long RowsEnded(std::string_view text, int width, ScreenColumn& at);

// Any text, one cluster at a time.
long RowsEndedByClusters(std::string_view text, int width, ScreenColumn& at);

// Inline for the common line, printable ASCII that fits the rest of its row.
inline long RowsEnded(std::string_view text, int width, ScreenColumn& at) {
  const std::size_t size = text.size();
  if (PrintableAsciiRun(text, 0) == size &&
      (width <= 0 || size <= static_cast<std::size_t>(width - at.column))) {
    at.column += static_cast<int>(size);
    return 0;
  }
  return RowsEndedByClusters(text, width, at);
}

}  // namespace zovix

#endif  // ZOVIX_HOST_OUTPUT_SCREEN_ROWS_H_
