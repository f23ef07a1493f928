// Runs a program of the build on a real pseudo-terminal, as a user at a
// terminal runs it: its standard input, output and error are the terminal
// (standard output may go to a file instead), the terminal is its
// controlling terminal, and the test plays the user, typing keys or sending
// a signal each time the screen shows a given text.
#ifndef TESTS_SUPPORT_TERMINAL_SESSION_H_
#define TESTS_SUPPORT_TERMINAL_SESSION_H_

#include <map>
#include <string>
#include <vector>

namespace trawl::testing {

// Once the screen shows `after` (looked for past the text the previous reply
// waited for), type `keys`, or, when signal is not 0, send that signal.
// When resize_rows is not 0, the window first takes that many rows and
// resize_columns columns, as a user's drag does (the terminal sends the
// program SIGWINCH).
struct Reply {
  std::string after;
  std::string keys;
  int signal = 0;
  int resize_rows = 0;
  int resize_columns = 0;
};

struct TerminalOptions {
  int rows = 24;
  int columns = 80;
  // Added to the current environment; a value of "\x01unset" removes one.
  std::map<std::string, std::string> environment;
  std::vector<Reply> replies;
  bool out_to_file = false;       // standard output to a file, not the terminal
  std::string working_directory;  // "" keeps the current one
};

struct TerminalRun {
  std::string screen;  // everything the terminal showed, "\r" dropped
  std::string out;     // standard output, when it went to a file
  int status = -1;     // exit status, or 128 + the signal that ended it
  std::size_t replies_made = 0;
  // The terminal's modes after the run are the ones it had before.
  bool modes_restored = false;
  // False when the program did not end on its own and was killed.
  bool ended = false;
};

// Runs build/bin/<program> (or a path) with the arguments.
TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const TerminalOptions& options = {});

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_TERMINAL_SESSION_H_
