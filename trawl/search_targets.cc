#include "trawl/search_targets.h"

#include <string>

#include "trawl/classify/classify_path.h"
#include "trawl/command.h"
#include "trawl/records_ahead.h"

namespace trawl {

void SearchKeyList(Command& command) {
  SearchState& s = command.state();
  zovix::Host& host = command.host();
  const bool keys_only = command.flags().keys_only;
  if (keys_only) {
    while (host.ReadNext(s.key_list, s.key) != 0) {
      if (zovix::IsMarkedWord(s.key.view())) {
        WriteErrorLine(host, "Error: Unable to read in record '", zovix::TypedWord(s.key.view()),
                       "'");
        continue;
      }
      s.record.clear();
      command.CallCounted(&Command::SearchEntry);
    }
    return;
  }
  // A whole hashed file is searched on the worker threads, piece by piece,
  // when the run has them.
  if (zovix::WorkPool* pool = host.Workers()) {
    std::vector<std::unique_ptr<zovix::RecordPiece>> pieces =
        host.SplitRecords(s.key_list, s.data_file);
    if (!pieces.empty()) {
      SearchPiecesAhead(command, *pool, pieces);
      return;
    }
  }
  int outcome = zovix::kOutcomeFailed;
  std::string_view record;
  while (host.ReadNextRecord(s.key_list, s.data_file, s.key, record, outcome) != 0) {
    SearchRecord(command, outcome, record);
  }
}

void SearchRecord(Command& command, int outcome, std::string_view record) {
  SearchState& s = command.state();
  // The record is searched where the host read it, without a copy; the
  // match finder copies only what it must report.
  if (outcome == zovix::kOutcomeOk) {
    s.record_lent = true;
    s.lent_record = record;
    command.CallCounted(&Command::SearchEntry);
    s.record_lent = false;
    s.lent_record = {};
  } else if (outcome == zovix::kOutcomeFailed) {
    // A key named with a mark byte in it (no record has one) is named as
    // it was typed.
    WriteErrorLine(command.host(), "Error: Unable to read in record '",
                   zovix::TypedWord(s.key.view()), "'");
  }
}

std::string SizeText(int64_t bytes) {
  struct Unit {
    int shift;
    const char* name;
  };
  constexpr Unit kUnits[] = {{30, " GiB"}, {20, " MiB"}, {10, " KiB"}};
  for (const Unit& unit : kUnits) {
    const int64_t one = int64_t{1} << unit.shift;
    if (bytes >= one && bytes % one == 0) return std::to_string(bytes / one) + unit.name;
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void WriteTooLargeLine(zovix::Host& host, std::string_view path, int64_t size_limit) {
  WriteErrorLine(
      host, "Error: File '", path,
      "' exceeds the search size limit of " + SizeText(size_limit) + " (ZOVIX_SIZE_LIMIT sets it)");
}

void WriteWarningLine(zovix::Host& host, std::string_view before, std::string_view name,
                      std::string_view after) {
  std::string line;
  line.reserve(before.size() + name.size() + after.size());
  line.append(before).append(name).append(after);
  host.WarningLine(line);
}

void WriteErrorLine(zovix::Host& host, std::string_view before, std::string_view name,
                    std::string_view after) {
  std::string line;
  line.reserve(before.size() + name.size() + after.size());
  line.append(before).append(name).append(after);
  ErrorLine(host, line);
}

}  // namespace trawl
