#include "trawl/search_targets.h"

#include <string>

#include "trawl/classify/classify_path.h"
#include "trawl/command.h"

namespace trawl {

void SearchKeyList(Command& command) {
  SearchState& s = command.state();
  zovix::Host& host = command.host();
<<<<<<< HEAD
  const bool keys_only = command.flags().keys_only;
  // ReadNext writes straight into key and ReadRecord straight into record:
  // the only copy of a record is the host's read.
  while (host.ReadNext(s.key_list, s.key) != 0) {
    if (keys_only) {
=======
  const bool keys_only = command.Flag('K');
  if (keys_only) {
    while (host.ReadNext(s.key_list, s.key) != 0) {
>>>>>>> 3b0ddf9 (host: records in place — the store's key cursor hands out each record with its key as a view of the group it read (checked once, no copy); the host's ReadNextRecord gives a key and its record in one step for every key list, and the command's key-list search uses it, copying a record only when it has hits to report; DatabaseFiles split into key lists (one class per kind), a reader cache sized from RLIMIT_NOFILE that closes the least recently used reader before an open would fail, and one read-to-end loop retrying EINTR)
      s.record.clear();
      command.CallCounted(&Command::SearchEntry);
    }
    return;
  }
  // Each record is searched where the host read it, without a copy; the
  // match finder copies only what it must change or report.
  int outcome = zovix::kOutcomeFailed;
  std::string_view record;
  while (host.ReadNextRecord(s.key_list, s.data_file, s.key, record, outcome) != 0) {
    if (outcome == zovix::kOutcomeOk) {
      s.record_lent = true;
      s.lent_record = record;
      command.CallCounted(&Command::SearchEntry);
      s.record_lent = false;
      s.lent_record = {};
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
