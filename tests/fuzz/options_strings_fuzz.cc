// Option parsing and the gathering of search strings on arbitrary command
// words and keyboard lines, through the routine-level FakeHost.
//
// Input: one byte giving the number of command words (0..15), the words,
// then the keyboard lines (see fuzz_input.h). Checked after each routine:
// what is left of the words, the warning lines, the strings and their count,
// and that the only ways out are the usage text or the version (ExitRun 0),
// a refusal said in one line (ExitRun 2) and StopRun.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_host.h"
#include "trawl/command.h"
#include "values/value_ops.h"

namespace {

using trawl::fuzz::Check;
using trawl::fuzz::FuzzInput;
using trawl::testing::FakeEnd;
using trawl::testing::FakeHost;
using zovix::AM;
using zovix::DynArray;

constexpr int64_t kAll = INT64_MAX;

bool StartsWith(std::string_view text, char c) { return !text.empty() && text.front() == c; }

// Every terminal line is an invalid-option warning. The character shown
// may be any byte, a line feed included, so warnings are read by length.
void CheckWarnings(const std::string& terminal) {
  constexpr std::string_view kHead = "Warning: -", kTail = " is an invalid option\n";
  constexpr size_t kLength = kHead.size() + 1 + kTail.size();
  Check(terminal.size() % kLength == 0, "terminal output is not a run of warnings");
  for (size_t at = 0; at < terminal.size(); at += kLength) {
    const std::string_view line(terminal.data() + at, kLength);
    Check(line.substr(0, kHead.size()) == kHead && line.substr(kHead.size() + 1) == kTail,
          "terminal line is not a warning");
    const char letter = line[kHead.size()];
    Check(!(letter >= 'a' && letter <= 'z'), "warning letter not in upper case");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int word_count = in.Byte() % 16;
  FakeHost host;
  std::string words;
  for (int i = 0; i < word_count; ++i) {
    const std::string_view word = in.Text();
    if (i > 0) words.push_back(AM);
    words.append(word);
    host.words.emplace_back(word);
  }
  bool lines_hold_marks = false;
  while (!in.empty()) {
    const std::string_view line = in.Text();
    lines_hold_marks |= line.find(AM) != line.npos;
    host.input.emplace_back(line);
  }

  trawl::Command command(host);
  command.AttachUtilityBlock();
  command.words() = words;
  bool parsed = false;
  DynArray left;
  try {
    command.ParseOptions();
    command.ReadFlags();
    parsed = true;
    CheckWarnings(host.terminal());
    left = command.words();
    // The option words are gone from the front, and a word is only ever
    // taken away: what is left is a run of the words as they were.
    // Only "--" lets a dash word through, as the first word left.
    Check(!StartsWith(zovix::Extract(left, 1), '-') || zovix::IndexOf(words, "--") != 0,
          "an option word is left at the front");
    Check(left.empty() || zovix::IndexOf(words, left) != 0, "words changed, not only removed");
    if (command.state().help_requested) {
      command.ShowUsage();
      Check(false, "ShowUsage returned");
    }

    command.GatherSearchStrings();
    const trawl::SearchState& st = command.state();
    Check(st.string_count >= 1, "no search string, yet the command went on");
    Check(st.string_count == zovix::CountFields(st.strings, AM), "string_count is not the count");
    if (!lines_hold_marks) {
      for (int64_t i = 1; i <= st.string_count; ++i) {
        Check(!zovix::Extract(st.strings, i).empty(), "an empty search string");
      }
    }
    if (command.Flag('C')) {
      Check(zovix::Convert(st.strings, "MCU").view() == st.strings.view(),
            "strings not in upper case under flag C");
    }
    if (command.Flag('I')) {
      Check(command.words().view() == left.view(), "words changed under flag I");
    } else {
      Check(st.string_count == 1, "more than one string from the command line");
      Check(command.words().view() == zovix::FieldRange(left, AM, 2, kAll),
            "the search string's word was not the one consumed");
    }
  } catch (const FakeEnd& end) {
    if (end.kind == FakeEnd::Kind::kExitRun) {
      if (!parsed) {
        // Only an unknown long word ends the parse, with one error line.
        Check(end.status == 2 && host.err().find("Error: Unknown option '--") != std::string::npos,
              "ParseOptions ended the command other than for an unknown long word");
      } else if (end.status == 2) {
        // No string, or one that cannot be searched for: said in one line.
        Check(host.err().find("Error: No search string") != std::string::npos ||
                  host.err().find("Error: Search string '") != std::string::npos,
              "status 2 after parsing without a line saying why");
      } else {
        Check((command.state().help_requested || command.flags().version) && end.status == 0,
              "ExitRun other than after the usage text or the version");
        Check(!host.out().empty() || !host.terminal().empty() || !host.printer().empty(),
              "usage text missing");
      }
    } else {
      Check(end.kind == FakeEnd::Kind::kStopRun, "ended other than by StopRun or ExitRun");
      Check(parsed, "ParseOptions ended the command");
    }
  }
  return 0;
}
