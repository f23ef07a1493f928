// The usage text trawl prints for "?", as the tests expect it, line ends
// included.
#ifndef TESTS_SUPPORT_USAGE_TEXT_H_
#define TESTS_SUPPORT_USAGE_TEXT_H_

namespace trawl::testing {

// Holds the expected text as one string: the adjacent literals join with nothing between them, so
// each line has to carry its own line feed, and the last literal adds an empty line. Spacing and
// punctuation count too, down to the unlike brackets of "{-Options)", because changing them
// changes the expected bytes.
inline constexpr const char* kUsageText =
    " Usage :\n"
    "\n"
    "   trawl {-Options) SearchString FileSpecification {(Options)}\n"
    "        FileSpecification can be a HASHED file name + record keys,\n"
    "        or can be Unix file names\n"
    "\n"
    " Options: \n"
    "   -c or (C) : Make search case in-sensitive\n"
    "   -i or (I) : Interactively ask for one or more SearchString's\n"
    "   -k or (K) : Search in record KEY only for string\n"
    "   -l or (L) : Simply list the record keys they were found in\n"
    "   -n or (N) : Do not wait for keyboard input between pages\n"
    "   -p or (P) : Send output to printer\n"
    "   -s or (S) : Sub-directory searches\n"
    "   -t or (T) : Trims redundant spaces from search patterns\n"
    "   -r or (R) : Raw display exclusive of dollar items\n"
    "\n";

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_USAGE_TEXT_H_
