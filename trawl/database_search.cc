// Database-file mode: one database file or dictionary, searched by a list of
// keys. Never returns: the command ends when the keys are exhausted, or at
// once when the file cannot be opened.
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "trawl/command.h"
#include "trawl/search_targets.h"

namespace trawl {
namespace {

// A system item's truth: a number other than zero.
bool ItemIsTrue(std::string_view item) {
  long long value = 0;
  const char* end = item.data() + item.size();
  auto [ptr, ec] = std::from_chars(item.data(), end, value);
  return ec == std::errc() && ptr == end && value != 0;
}

}  // namespace

void Command::SearchDatabaseFile() {
  SearchState& s = state_;
  DynArray& keys = words();

  // The first word names the file (or "DICT " and a name); what follows it
  // are the keys.
  const size_t first_end = keys.view().find(zovix::kAttributeMark);
  if (first_end == std::string_view::npos) {
    s.location.assign(keys.view());
    keys.clear();
  } else {
    s.location.assign(keys.view().substr(0, first_end));
    keys.bytes().erase(0, first_end + 1);
  }

  if (host_.OpenFile("", s.location, s.data_file) == zovix::kOutcomeFailed) {
    host_.StopWithMessage(zovix::kMessageCannotOpenFile, s.location);
  }

  // A named key, or the single "*", wins over an active select list.
  if (keys.empty()) {
    s.key_list = ItemIsTrue(host_.SystemItem(zovix::kItemSelectListActive).view())
                     ? host_.SelectDefault()
                     : host_.SelectFile(s.data_file);
  } else if (keys.view() == "*") {
    s.key_list = host_.SelectFile(s.data_file);
  } else {
    s.key_list = host_.SelectValues(keys);
  }

  SearchKeyList(*this);
  host_.StopRun();
  std::abort();  // the host never returns from an ending service
}

}  // namespace trawl
