// Standard input searched as one plain file, when no file is named and
// something other than a terminal gives it: read in blocks up to one byte
// past the size limit, so that an endless stream cannot fill memory.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "trawl/command.h"
#include "trawl/search_targets.h"
#include "values/value_ops.h"

namespace trawl {
namespace {

// How standard input is named in every form of output, as grep names it.
constexpr std::string_view kStandardInputName = "(standard input)";

constexpr size_t kFirstBlock = 64 * 1024;
constexpr size_t kLargestBlock = 1024 * 1024;

}  // namespace

void Command::SearchStandardInput() {
  SearchState& s = state_;
  s.key.assign(kStandardInputName);
  s.location.clear();
  s.standard_input = true;
  s.location_dot = true;  // its path is its name alone
  s.record.clear();

  const int handle = host_.OpenStandardInput();
  bool failed = handle < 0;
  bool too_large = false;
  if (!failed) {
    const bool limited = s.size_limit != zovix::kNoSizeLimit;
    const auto most = static_cast<size_t>(limited ? s.size_limit + 1 : INT64_MAX);
    size_t done = 0;
    for (size_t block = kFirstBlock;; block = std::min(2 * block, kLargestBlock)) {
      const size_t want = std::min(block, most - done);
      s.record.ResizeForOverwrite(done + want);
      const int64_t n = host_.ReadBytes(handle, s.record.data() + done, static_cast<int64_t>(want));
      if (n < 0) {
        failed = true;
        break;
      }
      done += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < want) break;  // its end
      if (done == most) {
        too_large = limited;
        break;
      }
    }
    s.record.resize(done);
  }
  if (failed) {
    host_.ReportOsError(kStandardInputName);
    WriteErrorLine(host_, "Error: Unable to access file '", kStandardInputName, "'");
  }
  if (handle >= 0) host_.CloseHandle(handle);
  if (too_large) WriteTooLargeLine(host_, kStandardInputName, s.size_limit);
  if (failed || too_large) host_.StopRun();

  s.path_type = PathType::kPlainFile;
  zovix::SwapLineFeedsAndMarks(s.record.data(), s.record.size());
  CallCounted(&Command::SearchEntry);
  host_.StopRun();
  std::abort();  // not reached: the host's ending services never return
}

}  // namespace trawl
