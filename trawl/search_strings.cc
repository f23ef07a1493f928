// Gathering the search strings: the first remaining word, or under flag I
// the lines typed at the "String:" prompt. Every string that leaves here is
// non-empty, so the match finder never looks for "".
#include <string_view>

#include "trawl/command.h"
#include "trawl/search_targets.h"
#include "values/value_ops.h"

namespace trawl {
namespace {

constexpr std::string_view kPrompt = "String:";
// The exit status after a search string that cannot be searched for.
constexpr int kStatusRefused = 2;

// Appends the non-empty pieces of a typed line, split at its attribute
// marks, to strings, one attribute each. A line holding marks stands for
// several strings; the empty pieces around and between its marks are no
// strings at all and are dropped. Each piece is appended after a mark (none
// before the first), as storing a new last attribute would place it, at the
// cost of an append: a hundred thousand typed lines are read one by one.
void AppendTypedLine(DynArray& strings, std::string_view line) {
  while (!line.empty()) {
    const std::size_t mark = line.find(zovix::AM);
    const std::string_view piece = line.substr(0, mark);
    if (!piece.empty()) {
      if (!strings.empty()) strings.push_back(zovix::AM);
      strings.append(piece);
    }
    if (mark == std::string_view::npos) break;
    line.remove_prefix(mark + 1);
  }
}

}  // namespace

void Command::GatherSearchStrings() {
  DynArray& strings = state_.strings;
  if (flags_.interactive) {
    // Under flag I every remaining word belongs to the file specification.
    // An empty line ends the asking; a line of marks alone gives no string
    // and is asked again.
    DynArray line;
    for (;;) {
      host_.Prompt(kPrompt);  // shown only to a user at a terminal
      host_.InputLine(line);
      if (line.empty()) break;
      AppendTypedLine(strings, line);
    }
  } else {
    strings.assign(zovix::Extract(words(), 1));
    zovix::DeleteAt(words(), 1);
    // A mark byte divides a record, so no line can hold one to be found.
    if (zovix::IsMarkedWord(strings.view())) {
      WriteErrorLine(host_, "Error: Search string '", zovix::TypedWord(strings.view()),
                     "' holds a mark byte (0xFE, 0xFD or 0xFC) and cannot be searched for");
      host_.ExitRun(kStatusRefused);
    }
  }

  if (strings.empty()) {
    // Under flag I an empty first line (or Ctrl-D) is the user's way out.
    // Without it the command line lacks its string: said in one line, as a
    // command line that cannot run.
    if (flags_.interactive) host_.StopRun();
    ErrorLine(host_, "Error: No search string given (trawl --help shows the usage)");
    host_.ExitRun(kStatusRefused);
  }

  if (flags_.case_fold) zovix::UpperCaseInPlace(strings.data(), strings.size());
  state_.string_count = zovix::CountFields(strings, zovix::AM);
  PrepareSearchStrings();
}

}  // namespace trawl
