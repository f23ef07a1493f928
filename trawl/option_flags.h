// The option flags as the command reads them: nine bools, filled once from
// the UtilityBlock's flag slots after ParseOptions has written them there,
// and the fields the long option words (--help, ...) set. The block stays
// the record shared with the host; nothing in the command reads its slots
// again.
#ifndef TRAWL_OPTION_FLAGS_H_
#define TRAWL_OPTION_FLAGS_H_

namespace trawl {

struct OptionFlags {
  bool case_fold = false;       // C: search case-insensitively
  bool interactive = false;     // I: ask for the search strings at the keyboard
  bool keys_only = false;       // K: search the keys alone
  bool list = false;            // L: one line per candidate that holds a string
  bool no_pause = false;        // N: no wait for a key between pages
  bool printer = false;         // P: the report goes to the printer
  bool subdirectories = false;  // S: descend into directories
  bool trim = false;            // T: accepted and listed; nothing reads it
  bool raw = false;             // R: raw lines, "$" keys left out

  // Set by ParseOptions from the long option words, each by its row of
  // kLongWords (trawl/options.cc); ReadFlags leaves them as they are.
  bool usage = false;    // --help: the usage text, as "?" asks for it
  bool version = false;  // --version: the version line
  bool json = false;     // --json: one JSON object a line, for programs
};

}  // namespace trawl

#endif  // TRAWL_OPTION_FLAGS_H_
