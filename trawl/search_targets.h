// Pieces shared by the two drivers that produce key/record pairs: the
// database-file search and the path walk.
//
// Neither piece ends the command or closes a host file or list: the host
// releases them when the command ends.
#ifndef TRAWL_SEARCH_TARGETS_H_
#define TRAWL_SEARCH_TARGETS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace trawl {

class Command;

// Works through key_list, reading each key's record from data_file (lent
// in place by the host, see SearchState::lent_record) and searching the
// pair with SearchEntry. Under flag K no record is
// read: every key is searched with an empty record. A missing record gets
// one error line and the next key is searched; any other read outcome is
// passed over without a message (the host has reported a damaged record).
void SearchKeyList(Command& command);

// One key's outcome and record as a key list gives them: the record
// searched (outcome 1), the missing-record line (0), or nothing.
void SearchRecord(Command& command, int outcome, std::string_view record);

// Writes the line for a plain file over the search size limit, naming the
// limit and the setting that changes it.
void WriteTooLargeLine(zovix::Host& host, std::string_view path, int64_t size_limit);

// A size in bytes as a user reads it: "2 MiB", "512 KiB", "1 GiB" when it is
// a whole number of those, else "N bytes".
std::string SizeText(int64_t bytes);

// Writes the warning line made of before, name and after through the
// host's WarningLine: no error, the exit status stays as it is.
void WriteWarningLine(zovix::Host& host, std::string_view before, std::string_view name,
                      std::string_view after);

// Writes the error line made of before, name and after through ErrorLine.
void WriteErrorLine(zovix::Host& host, std::string_view before, std::string_view name,
                    std::string_view after);

}  // namespace trawl

#endif  // TRAWL_SEARCH_TARGETS_H_
