// Single keys through the run's calls: the terminal's modes and the signal
// handlers are set and given back through OsCalls, never past it.
#include "host/core/single_keys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <map>
#include <vector>

#include "host/os_calls.h"

namespace zovix {
namespace {

// A terminal that is not there: its modes are kept here, and signal
// dispositions are recorded instead of being set, so no handler of the
// test process changes.
class FakeTerminal : public ForwardingOsCalls {
 public:
  int GetTerminalModes(int, struct termios* modes) override {
    *modes = modes_;
    return 0;
  }
  int SetTerminalModes(int, int, const struct termios* modes) override {
    modes_ = *modes;
    return 0;
  }
  int SignalAction(int signal_number, const struct sigaction* action,
                   struct sigaction* previous) override {
    if (previous != nullptr) {
      *previous = {};
      previous->sa_handler = handlers[signal_number];
    }
    if (action != nullptr) handlers[signal_number] = action->sa_handler;
    return 0;
  }
  bool single_keys() const { return (modes_.c_lflag & (ICANON | ECHO)) == 0; }
  std::map<int, void (*)(int)> handlers;  // absent: the default

 private:
  struct termios modes_ = Cooked();
  static struct termios Cooked() {
    struct termios modes {};
    modes.c_lflag = ICANON | ECHO;
    return modes;
  }
};

TEST(SingleKeys, HandlersAndModesGoThroughTheCallsAndComeBack) {
  FakeTerminal terminal;
  terminal.handlers[SIGHUP] = SIG_IGN;  // the shell's choice stays
  {
    SingleKeys keys(terminal, 0);
    EXPECT_TRUE(terminal.single_keys());
    for (int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGTSTP}) {
      EXPECT_NE(terminal.handlers[signal_number], SIG_DFL) << signal_number;
      EXPECT_NE(terminal.handlers[signal_number], SIG_IGN) << signal_number;
    }
    EXPECT_EQ(terminal.handlers[SIGHUP], SIG_IGN);
  }
  EXPECT_FALSE(terminal.single_keys());
  for (int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGTSTP}) {
    EXPECT_EQ(terminal.handlers[signal_number], SIG_DFL) << signal_number;
  }
  EXPECT_EQ(terminal.handlers[SIGHUP], SIG_IGN);
}

}  // namespace
}  // namespace zovix
