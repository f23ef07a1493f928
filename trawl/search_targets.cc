#include "trawl/search_targets.h"

#include <string>

#include "trawl/classify/classify_path.h"
#include "trawl/command.h"

namespace trawl {

void SearchKeyList(Command& command) {
  SearchState& s = command.state();
  zovix::Host& host = command.host();
  const bool keys_only = command.flags().keys_only;
  // ReadNext writes straight into key and ReadRecord straight into record:
  // the only copy of a record is the host's read.
  while (host.ReadNext(s.key_list, s.key) != 0) {
    if (keys_only) {
      s.record.clear();
      command.CallCounted(&Command::SearchEntry);
      continue;
    }
    const int outcome = host.ReadRecord(s.data_file, s.key, s.record);
    if (outcome == zovix::kOutcomeOk) {
      command.CallCounted(&Command::SearchEntry);
    } else if (outcome == zovix::kOutcomeFailed) {
      WriteErrorLine(host, "Error: Unable to read in record '", s.key, "'");
    }
  }
}

void WriteErrorLine(zovix::Host& host, std::string_view before,
                    std::string_view name, std::string_view after) {
  std::string line;
  line.reserve(before.size() + name.size() + after.size());
  line.append(before).append(name).append(after);
  ErrorLine(host, line);
}

}  // namespace trawl
