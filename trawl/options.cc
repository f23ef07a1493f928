// Option parsing and the usage text.
//
// Options come as dash words at the front of the command words (-ck) and as
// one group in parentheses as the last word ((CK)). Both are taken out of
// words and set the option flags of the UtilityBlock and help_requested.
// A front word that begins with two dashes is a long option word, looked up
// whole in kLongWords; "--" alone ends the option words.
#include <array>
#include <cstdlib>
#include <string_view>

#include "trawl/command.h"
#include "trawl/search_targets.h"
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

// The long option words and the field of OptionFlags each sets. A word
// beginning with "--" that is not here is refused before anything is done.
struct LongWord {
  std::string_view word;
  bool OptionFlags::*sets;
};
constexpr LongWord kLongWords[] = {
    {"--help", &OptionFlags::usage},
    {"--version", &OptionFlags::version},
    {"--json", &OptionFlags::json},
};

// The word that ends the option words: the next word is the search string
// (or, under flag I, the file specification) whatever it begins with.
constexpr std::string_view kEndOfOptions = "--";

// The exit status of a command line that cannot run.
constexpr int kStatusRefused = 2;

#ifndef TRAWL_VERSION
#define TRAWL_VERSION "unknown"
#endif
constexpr std::string_view kVersionLine = "trawl " TRAWL_VERSION;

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

  for (const LongWord& long_word : kLongWords) flags_.*long_word.sets = false;

  DynArray& all = words();

  // Option words: the leading words that begin with a dash. The first word
  // that does not ends them; a later dash word is an ordinary word.
  while (Substr(Extract(all, 1), 1, 1) == "-") {
    const std::string_view word = Extract(all, 1);
    if (word.starts_with(kEndOfOptions)) {
      const bool last = word == kEndOfOptions;
      TakeLongWord(word);  // before DeleteAt, which word views into
      DeleteAt(all, 1);
      if (last) break;
      continue;
    }
    DynArray letters(Substr(word, 2, kOptionWordLetters));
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
        host_.WarningLine(
            zovix::Concat({"Warning: -", std::string_view(shown, 1), " is an invalid option"}));
      }
    }
  }
  if (flags_.usage) state_.help_requested = true;

  // The option group: the last word, when it begins with "(". Only the nine
  // letters and "?" count, anywhere in it; everything else is passed over.
  // A last word that names something and does not end in ")" is a path:
  // read as a group, '(Sample).txt' would switch on S, P, L and T and send
  // a list of the tree to the printer.
  const int64_t n = CountFields(all, zovix::AM);
  if (n >= 1 && Substr(Extract(all, n), 1, 1) == "(" && !NamesAPath(Extract(all, n))) {
    const DynArray group = zovix::Convert(Extract(all, n), "MCU");
    DeleteAt(all, n);
    for (char letter : kOptionLetters) {
      if (IndexOf(group, std::string_view(&letter, 1)) != 0) SetFlag(letter, true);
    }
    if (IndexOf(group, "?") != 0) state_.help_requested = true;
  }
}

bool Command::NamesAPath(std::string_view word) {
  if (word.ends_with(")")) return false;
  zovix::PathInfo info;
  return host_.LinkStatus(word, info) == 0;
}

void Command::TakeLongWord(std::string_view word) {
  if (word == kEndOfOptions) return;
  for (const LongWord& long_word : kLongWords) {
    if (word == long_word.word) {
      flags_.*long_word.sets = true;
      return;
    }
  }
  // Read as letters, a mistyped long word would switch on options the user
  // never asked for (--help holds L and P: a list sent to the printer).
  WriteErrorLine(host_, "Error: Unknown option '", word, "' (trawl --help lists the options)");
  host_.ExitRun(kStatusRefused);
}

void Command::ShowVersion() {
  host_.PrintLine(kVersionLine);
  host_.ExitRun(0);
  std::abort();  // not reached: the host's ending services never return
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
