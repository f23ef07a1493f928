#include "host/output/screen_rows.h"

#include "values/display_width.h"

namespace zovix {
namespace {

constexpr int kTabStop = 8;

}  // namespace

long RowsEnded(std::string_view text, int width, ScreenColumn& at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  long rows = 0;
  int column = at.column;
  // A cluster of `columns` goes on this row or, past the margin, the next.
  auto place = [&](int columns) {
    if (width > 0 && column > 0 && column + columns > width) {
      ++rows;
      column = 0;
    }
    column += columns;
  };
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = bytes[i];
    if (b >= 0x20 && b < 0x7F && (i + 1 == size || bytes[i + 1] < 0x80)) {
      place(1);
      ++i;
      continue;
    }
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
