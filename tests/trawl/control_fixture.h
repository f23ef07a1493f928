// A command under a FakeHost, for tests of the command-control routines.
#ifndef TESTS_TRAWL_CONTROL_FIXTURE_H_
#define TESTS_TRAWL_CONTROL_FIXTURE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_host.h"
#include "trawl/command.h"
#include "values/dyn_array.h"

namespace trawl::testing {

// The attributes of a value; none for "".
inline std::vector<std::string> Attributes(std::string_view value) {
  std::vector<std::string> out;
  if (value.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t mark = value.find(zovix::AM, start);
    out.emplace_back(value.substr(start, mark - start));
    if (mark == std::string_view::npos) break;
    start = mark + 1;
  }
  return out;
}

// The words joined with attribute marks, as the block holds them.
inline zovix::DynArray Joined(const std::vector<std::string>& words) {
  zovix::DynArray all;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) all.push_back(zovix::AM);
    all.append(words[i]);
  }
  return all;
}

// One command with its block attached. The command line given is what
// follows the command's name.
struct ControlRun {
  FakeHost host;
  Command command{host};

  explicit ControlRun(const std::vector<std::string>& line = {}) {
    host.words = {"trawl"};
    host.words.insert(host.words.end(), line.begin(), line.end());
    command.AttachUtilityBlock();
  }

  // Runs one routine; the ending it reached, if any.
  std::optional<FakeEnd> Call(void (Command::*routine)()) {
    try {
      (command.*routine)();
    } catch (const FakeEnd& end) {
      return end;
    }
    return std::nullopt;
  }

  std::vector<std::string> Words() { return Attributes(command.words()); }
  void SetWords(const std::vector<std::string>& words) { command.words() = Joined(words); }

  // The letters of the nine options whose flags are set, in usage order.
  std::string FlagsSet() const {
    std::string set;
    for (char letter : kOptionLetters) {
      if (command.Flag(letter)) set.push_back(letter);
    }
    return set;
  }
};

}  // namespace trawl::testing

#endif  // TESTS_TRAWL_CONTROL_FIXTURE_H_
