/*
 * Counts the rows a text ends by walking it once, with the column carried in and out through the
 * caller's ScreenColumn. Runs of printable ASCII are counted by arithmetic, control bytes by the
 * switch, and the rest cluster by cluster.
 */
#include "host/output/screen_rows.h"

namespace zovix {
namespace {

constexpr int kTabStop = 8;

}  // namespace

long RowsEndedByClusters(std::string_view text, int width, ScreenColumn& at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  long rows = 0;
  int column = at.column;
  // A cluster of `columns` goes on this row or, past the margin, the next.
  auto place = [&](int columns) {
    // At column 0 nothing wraps: a cluster wider than the window would fit no better on the next
    // row.
    if (width > 0 && column > 0 && column + columns > width) {
      ++rows;
      column = 0;
    }
    column += columns;
  };
  // A run of n clusters of one column each, at once.
  auto place_run = [&](std::size_t n) {
    if (width <= 0) {
      column += static_cast<int>(n);
      return;
    }
    // Wrapping first also keeps width - column from going negative before the unsigned cast.
    if (column >= width && column > 0) {
      ++rows;
      column = 0;
    }
    const std::size_t room = static_cast<std::size_t>(width - column);
    if (n <= room) {
      column += static_cast<int>(n);
      return;
    }
    n -= room;
    const std::size_t full = static_cast<std::size_t>(width);
    // Width 10, column 4, n 26: room takes 6, leaving 20, so 2 rows end and the column is 10, at
    // the margin.
    rows += static_cast<long>(1 + (n - 1) / full);
    column = static_cast<int>((n - 1) % full + 1);
  };
  std::size_t i = 0;
  while (i < size) {
    if (const std::size_t run = PrintableAsciiRun(text, i); run > 0) {
      place_run(run);
      i += run;
      continue;
    }
    const unsigned char b = bytes[i];
    switch (b) {
      case '\n':
        ++rows;
        column = 0;
        ++i;
        continue;
      case '\r':
        column = 0;
        ++i;
        continue;
      case '\t': {
        const int stop = (column / kTabStop + 1) * kTabStop;
        // At width 20, column 17, the stop 24 is cut to 20.
        column = width > 0 && stop > width ? (column > width ? column : width) : stop;
        ++i;
        continue;
      }
      case 0x1B:
        // ESC [ parameters final: a colour code, no column.
        if (i + 1 < size && bytes[i + 1] == '[') {
          i += 2;
          while (i < size && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
          if (i < size) ++i;
          continue;
        }
        ++i;
        continue;
      default:
        break;
    }
    const Cluster cluster = NextCluster(text, i);
    place(cluster.columns);
    i = cluster.end;
  }
  at.column = column;
  return rows;
}

}  // namespace zovix
