// Option parsing and the usage text.
//
// Options come as dash words at the front of the command words (-ck) and as
// one group in parentheses as the last word ((CK)). Both are taken out of
// words and set the option flags of the UtilityBlock and help_requested.
#include <array>
#include <cstdlib>
#include <string_view>

#include "trawl/classify/classify_path.h"
#include "trawl/command.h"
#include "values/value_ops.h"

namespace trawl {
namespace {

using zovix::CountFields;
using zovix::DeleteAt;
using zovix::Extract;
using zovix::IndexOf;
using zovix::Substr;

// Of an option word only this many characters after the dash are read.
constexpr int64_t kOptionWordLetters = 9'999;

constexpr char kHelpOption = '?';

// The usage text, line by line; an empty entry is printed as a blank line.
constexpr std::array<std::string_view, 17> kUsage = {
    " Usage :",
    "",
    "   trawl {-Options) SearchString FileSpecification {(Options)}",
    "        FileSpecification can be a HASHED file name + record keys,",
    "        or can be Unix file names",
    "",
    " Options: ",
    "   -c or (C) : Make search case in-sensitive",
    "   -i or (I) : Interactively ask for one or more SearchString's",
    "   -k or (K) : Search in record KEY only for string",
    "   -l or (L) : Simply list the record keys they were found in",
    "   -n or (N) : Do not wait for keyboard input between pages",
    "   -p or (P) : Send output to printer",
    "   -s or (S) : Sub-directory searches",
    "   -t or (T) : Trims redundant spaces from search patterns",
    "   -r or (R) : Raw display exclusive of dollar items",
    "",
};

}  // namespace

void Command::ParseOptions() {
  for (char letter : kOptionLetters) SetFlag(letter, false);
  state_.help_requested = false;

  DynArray& all = words();

  // Option words: the leading words that begin with a dash. The first word
  // that does not ends them; a later dash word is an ordinary word.
  while (Substr(Extract(all, 1), 1, 1) == "-") {
    DynArray letters(Substr(Extract(all, 1), 2, kOptionWordLetters));
    DeleteAt(all, 1);
    zovix::UpperCaseInPlace(letters.data(), letters.size());
    for (char c : letters.view()) {
      if (kOptionLetters.find(c) != std::string_view::npos) {
        SetFlag(c, true);
      } else if (c == kHelpOption) {
        state_.help_requested = true;
      } else {
        // A diagnostic, so standard error: piped output keeps only the report.
        const char shown[1] = {c};
        ErrorLine(host_, zovix::Concat(
                             {"Warning: -", std::string_view(shown, 1), " is an invalid option"}));
      }
    }
  }

  // The option group: the last word, when it begins with "(". Only the nine
  // letters and "?" count, anywhere in it; everything else is passed over.
  const int64_t n = CountFields(all, zovix::AM);
  if (n >= 1 && Substr(Extract(all, n), 1, 1) == "(") {
    const DynArray group = zovix::Convert(Extract(all, n), "MCU");
    DeleteAt(all, n);
    for (char letter : kOptionLetters) {
      if (IndexOf(group, std::string_view(&letter, 1)) != 0) SetFlag(letter, true);
    }
    if (IndexOf(group, "?") != 0) state_.help_requested = true;
  }
}

void Command::ShowUsage() {
  for (std::string_view line : kUsage) {
    if (line.empty()) {
      host_.PrintBlank();
    } else {
      host_.PrintLine(line);
    }
  }
  host_.ExitRun(0);
  std::abort();  // not reached: the host's ending services never return
}

}  // namespace trawl
