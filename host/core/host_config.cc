#include "host/core/host_config.h"

#include <charconv>
#include <cstdlib>

namespace zovix {
namespace {

const std::string* Find(const HostSettings& settings, const std::string& name) {
  const auto it = settings.environment.find(name);
  return it == settings.environment.end() ? nullptr : &it->second;
}

}  // namespace

int PositiveSetting(const HostSettings& settings, const std::string& name) {
  const std::string* value = Find(settings, name);
  if (value == nullptr) return 0;
  int number = 0;
  const char* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, number);
  if (ec != std::errc() || ptr != end || number <= 0) return 0;
  return number;
}

HostConfig ResolveConfig(const HostSettings& settings, bool out_is_terminal, TerminalSize size,
                         std::time_t now) {
  HostConfig config;
  config.threads = ResolveThreadCount(Find(settings, "ZOVIX_THREADS"));
  // A terminal that reports its size wins over COLUMNS and LINES.
  if (size.columns > 0) {
    config.terminal_width = size.columns;
  } else if (int columns = PositiveSetting(settings, "COLUMNS"); columns > 0) {
    config.terminal_width = columns;
  }
  if (size.rows > 0) {
    config.terminal_depth = size.rows;
  } else if (int lines = PositiveSetting(settings, "LINES"); lines > 0) {
    config.terminal_depth = lines;
  } else {
    config.terminal_depth = out_is_terminal ? kDefaultTerminalDepth : 0;
  }
  if (int width = PositiveSetting(settings, "ZOVIX_PRINTER_WIDTH"); width > 0) {
    config.printer_width = width;
  }
  if (int depth = PositiveSetting(settings, "ZOVIX_PRINTER_DEPTH"); depth > 0) {
    config.printer_depth = depth;
  }
  if (const std::string* title = Find(settings, "ZOVIX_TITLE")) config.title = *title;

  // SOURCE_DATE_EPOCH: a fixed time for reproducible headings, shown in UTC.
  std::time_t when = now;
  bool utc = false;
  if (const std::string* epoch = Find(settings, "SOURCE_DATE_EPOCH")) {
    long long seconds = 0;
    const char* end = epoch->data() + epoch->size();
    const auto [ptr, ec] = std::from_chars(epoch->data(), end, seconds);
    if (ec == std::errc() && ptr == end && !epoch->empty()) {
      when = static_cast<std::time_t>(seconds);
      utc = true;
    }
  }
  config.clock = HeadingClock::At(when, utc);

  if (const std::string* printer = Find(settings, "ZOVIX_PRINTER")) {
    config.printer.destination_set = true;
    config.printer.destination = *printer;
  }
  if (const std::string* path = Find(settings, "PATH")) config.printer.search_path = *path;
  if (const std::string* tmp = Find(settings, "TMPDIR")) config.printer.spool_folder = *tmp;

  // ZOVIX_FILEPATH: colon-separated folders; an empty entry is the current
  // folder, as in PATH.
  if (const std::string* file_path = Find(settings, "ZOVIX_FILEPATH")) {
    config.files.file_path.clear();
    std::string_view rest = *file_path;
    for (;;) {
      const std::size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      config.files.file_path.emplace_back(dir.empty() ? "." : dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (const std::string* list = Find(settings, "ZOVIX_SELECT_LIST")) {
    config.files.select_list_path = *list;
  }
  return config;
}

}  // namespace zovix
