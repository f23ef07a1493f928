/*
 * Turns the environment settings, the terminal's size and the current time into one HostConfig.
 * ResolveConfig looks each name up with Find and reads numbers through PositiveSetting, ParseSize
 * or from_chars. An unusable value does not stop it: a fallback is taken, and in many cases a text
 * is added to config.warnings for the caller.
 */
#include "host/core/host_config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "host/files/name_resolver.h"

namespace zovix {
namespace {

// Null means unset, which callers can tell from an empty value. The pointer refers into settings
// and is valid only while that map keeps the entry.
const std::string* Find(const HostSettings& settings, const std::string& name) {
  const auto it = settings.environment.find(name);
  return it == settings.environment.end() ? nullptr : &it->second;
}

}  // namespace

// Returns 0 for a value that is unset or unusable ("", "0", "-5", "12x"), without a warning, so
// callers can treat 0 as "use the next source". Only a number that is too large adds a warning.
int PositiveSetting(const HostSettings& settings, const std::string& name,
                    std::vector<std::string>& warnings) {
  const std::string* value = Find(settings, name);
  if (value == nullptr) return 0;
  int number = 0;
  const char* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, number);
  // Comes before the range check because from_chars moves past all the digits even when they
  // overflow. So "99999999999" goes on to be capped, while "99999999999x" gives 0. Ruling out "-"
  // keeps a huge negative number from being capped as a large one.
  if (ptr != end || value->empty() || value->front() == '-') return 0;
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && number > kMaxPageSize)) {
    // A width of millions of columns would build a heading of that size for
    // every page: the bound keeps output and memory in proportion.
    warnings.push_back(name + " is above " + std::to_string(kMaxPageSize) + "; " +
                       std::to_string(kMaxPageSize) + " is used");
    return kMaxPageSize;
  }
  if (ec != std::errc() || number <= 0) return 0;
  return number;
}

// Suffixes are powers of 1024: "2M" gives 2 << 20, which is 2097152. On failure bytes is left
// untouched.
bool ParseSize(std::string_view text, int64_t& bytes) {
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
    if (shift != 0) text.remove_suffix(1);
  }
  // Refuses a lone suffix such as "K", and also "-1", which from_chars would accept.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  int64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || ptr != end) return false;
  // Checked before shifting, as the product could overflow. With G the limit is 8589934591, so
  // "8589934592G" is refused.
  if (number > (INT64_MAX >> shift)) return false;
  bytes = number << shift;
  return true;
}

HostConfig ResolveConfig(const HostSettings& settings, bool out_is_terminal, TerminalSize size,
                         std::time_t now) {
  HostConfig config;
  config.threads = ResolveThreadCount(Find(settings, "ZOVIX_THREADS"));
  std::vector<std::string>& warnings = config.warnings;
  // A terminal that reports its size wins over COLUMNS and LINES.
  if (size.columns > 0) {
    // COLUMNS is not even read in this case, so a bad value there gives no warning. The terminal's
    // own size is capped silently.
    config.terminal_width = std::min(size.columns, kMaxPageSize);
  } else if (int columns = PositiveSetting(settings, "COLUMNS", warnings); columns > 0) {
    config.terminal_width = columns;
  }
  if (size.rows > 0) {
    config.terminal_depth = std::min(size.rows, kMaxPageSize);
  } else if (int lines = PositiveSetting(settings, "LINES", warnings); lines > 0) {
    config.terminal_depth = lines;
  } else {
    // Reached when neither the terminal nor LINES gives a depth. LINES above also applies when the
    // output is a file.
    config.terminal_depth = out_is_terminal ? kDefaultTerminalDepth : 0;
  }
  if (int width = PositiveSetting(settings, "ZOVIX_PRINTER_WIDTH", warnings); width > 0) {
    config.printer_width = width;
  }
  if (int depth = PositiveSetting(settings, "ZOVIX_PRINTER_DEPTH", warnings); depth > 0) {
    config.printer_depth = depth;
  }
  if (const std::string* title = Find(settings, "ZOVIX_TITLE")) config.title = *title;
  if (const std::string* limit = Find(settings, "ZOVIX_SIZE_LIMIT"); limit && !limit->empty()) {
    if (!ParseSize(*limit, config.size_limit)) {
      config.size_limit = kDefaultSizeLimit;
      warnings.push_back(
          "ZOVIX_SIZE_LIMIT is not a size in bytes (a number, with K, M or G after "
          "it, or 0 for none); 2M is used");
    }
  }
  {
    const std::string* colour = Find(settings, "ZOVIX_COLOR");
    const std::string* no_colour = Find(settings, "NO_COLOR");
    // Only the exact words "always" and "never" decide here, ahead of NO_COLOR and the terminal
    // check. Any other value falls through to detection, as if unset.
    if (colour != nullptr && *colour == "always") {
      config.colour = true;
    } else if (colour != nullptr && *colour == "never") {
      config.colour = false;
    } else {
      // A terminal of unknown kind, or one that says it takes no escape
      // codes, shows them as text.
      const std::string* term = Find(settings, "TERM");
      const bool takes_colour = term != nullptr && !term->empty() && *term != "dumb";
      config.colour =
          out_is_terminal && takes_colour && (no_colour == nullptr || no_colour->empty());
    }
  }

  // SOURCE_DATE_EPOCH: a fixed time for reproducible headings, shown in UTC.
  // An empty value counts as unset.
  std::time_t when = now;
  bool utc = false;
  if (const std::string* epoch = Find(settings, "SOURCE_DATE_EPOCH"); epoch && !epoch->empty()) {
    long long seconds = 0;
    const char* end = epoch->data() + epoch->size();
    const auto [ptr, ec] = std::from_chars(epoch->data(), end, seconds);
    // The whole value must be digits within the bound. Only then does utc become true; a refused
    // value keeps the current time and leaves utc false.
    if (ec == std::errc() && ptr == end && seconds >= 0 && seconds <= kMaxSourceDateEpoch) {
      when = static_cast<std::time_t>(seconds);
      utc = true;
    } else {
      warnings.push_back("SOURCE_DATE_EPOCH is not a time from 0 to " +
                         std::to_string(kMaxSourceDateEpoch) +
                         " seconds; the current time is used");
    }
  }
  config.clock = HeadingClock::At(when, utc);

  if (const std::string* elapsed = Find(settings, "ZOVIX_ELAPSED_NS");
      elapsed && !elapsed->empty()) {
    int64_t nanoseconds = 0;
    const char* end = elapsed->data() + elapsed->size();
    const auto [ptr, ec] = std::from_chars(elapsed->data(), end, nanoseconds);
    // 0 is accepted as a fixed time; a negative number or trailing text is refused with a warning.
    if (ec == std::errc() && ptr == end && nanoseconds >= 0) {
      config.fixed_elapsed_ns = nanoseconds;
    } else {
      warnings.push_back(
          "ZOVIX_ELAPSED_NS is not a whole number of nanoseconds; the time is measured");
    }
  }

  if (const std::string* printer = Find(settings, "ZOVIX_PRINTER")) {
    // Recorded separately so that a variable set to an empty value differs from one that is not
    // set.
    config.printer.destination_set = true;
    config.printer.destination = *printer;
  }
  if (const std::string* path = Find(settings, "PATH")) config.printer.search_path = *path;
  if (const std::string* tmp = Find(settings, "TMPDIR")) config.printer.spool_folder = *tmp;

  if (const std::string* file_path = Find(settings, "ZOVIX_FILEPATH")) {
    config.files.file_path = SplitFilePath(*file_path);
  }
  if (const std::string* list = Find(settings, "ZOVIX_SELECT_LIST")) {
    config.files.select_list_path = *list;
  }
  return config;
}

}  // namespace zovix
