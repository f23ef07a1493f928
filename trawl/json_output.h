// The output for programs: one JSON object per line on standard output
// (docs/json-output.md gives the schema, docs/trawl-json.schema.json the
// machine-readable form of it).
//
// The command prints the begin, match and end objects of each item with
// hits through the host's PrintLine, like every other form of output, so
// that a worker's objects are recorded and played in the walk's order with
// everything else. JsonRun is handed to the host as its OutputEcho: it
// turns each line the host writes to standard error into an error object
// and, when the run ends however it ends, writes the summary. Nothing here
// reads a file or writes to standard error.
#ifndef TRAWL_JSON_OUTPUT_H_
#define TRAWL_JSON_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "trawl/search_tally.h"

namespace trawl {

// The version of the objects' schema, in every summary. A change that a
// reader of the old form could misread gets a new number.
inline constexpr int kJsonSchemaVersion = 1;

// The run's share of the output for programs, kept by the host to the end
// of the run: the totals and the error count for the summary.
class JsonRun final : public zovix::OutputEcho {
 public:
  explicit JsonRun(zovix::Host& host) : host_(host) {}

  // The run's totals; the run's own command counts into them.
  SearchTally& tally() { return tally_; }

  void ForErrorLine(std::string_view error_line, std::string& line) override;
  void AtEnd(std::string& line) override;

 private:
  zovix::Host& host_;  // outlives this: it keeps it
  SearchTally tally_;
  int64_t errors_ = 0;
};

// One occurrence of a search string inside a line or a key: its bytes
// [start, end), and which string it is, 0 for the first.
struct Submatch {
  size_t start = 0;
  size_t end = 0;
  uint32_t string = 0;
};

// The working space of one command's objects, reused from item to item so
// that a hit costs no allocation beyond the growth of these buffers.
struct JsonScratch {
  std::string line;  // the object being built
  std::string item;  // the item's fields, which each of its objects carries
  std::vector<Submatch> submatches;
  // Per string of a large set: one past the end of its last occurrence
  // kept (0: none yet), and the strings that have one in the text at hand.
  std::vector<size_t> next_start;
  std::vector<uint32_t> touched;
  // Each search string as a data object, made at the first hit.
  std::vector<std::string> string_data;
  // A worker's copy counts here; the run's command counts into JsonRun's.
  SearchTally own_tally;
  SearchTally* tally = &own_tally;
};

}  // namespace trawl

#endif  // TRAWL_JSON_OUTPUT_H_
