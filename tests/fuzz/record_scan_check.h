// A check shared by the hashed-file fuzz targets: the scan in place
// (KeyCursor::NextRecord) over a file, any file, against its key listing.
#ifndef TESTS_FUZZ_RECORD_SCAN_CHECK_H_
#define TESTS_FUZZ_RECORD_SCAN_CHECK_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "values/dyn_array.h"

namespace trawl::fuzz {

// The scan lists the keys the listing gave (in its order), ends, hands out
// no record with a failed step, and each record it hands out is the one a
// Get between its steps gives; a key listed twice (a hostile group may hold
// one key twice) is not read by key. Before that Get, one of the first key
// listed replaces the group the scan walks, so that the Get loads it again.
inline void CheckRecordScan(zovix::hashed::Reader& reader, const std::vector<std::string>& keys) {
  std::map<std::string_view, int> times_listed;
  for (const std::string& key : keys) ++times_listed[key];
  std::unique_ptr<zovix::hashed::KeyCursor> scan = reader.NewKeyCursor();
  size_t listed = 0;
  for (size_t steps = 0;; ++steps) {
    Check(steps <= (size_t{1} << 22), "the record scan does not end");
    zovix::hashed::RecordInPlace entry;
    bool done = false;
    const zovix::hashed::Status next = scan->NextRecord(&entry, &done);
    if (done) break;
    if (entry.key.empty()) {
      Check(!next.ok(), "the record scan handed out an empty key");
      continue;
    }
    Check(listed < keys.size() && entry.key == keys[listed],
          "the record scan lists other keys than the key listing");
    const std::string& key = keys[listed++];
    if (!next.ok()) {
      Check(entry.record.empty(), "a failed step handed out a record");
      continue;
    }
    const std::string in_place(entry.record);
    zovix::DynArray record;
    (void)reader.Get(keys.front(), &record);
    if (times_listed[key] == 1 && reader.Get(key, &record).ok()) {
      Check(record.view() == in_place, "the record scan and a read by key disagree");
    }
  }
  Check(listed == keys.size(), "the record scan lists fewer keys than the key listing");
}

}  // namespace trawl::fuzz

#endif  // TESTS_FUZZ_RECORD_SCAN_CHECK_H_
