#include "host/core/single_keys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zovix {
namespace {

// The signals whose default action ends or stops the process while the
// terminal is in single keys.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// What the signal handlers need. A handler can reach nothing but static
// state; it calls the system directly (tcsetattr, sigaction, sigprocmask,
// raise and write are safe in a handler), not through OsCalls. Everything
// outside the handlers goes through the object's OsCalls.
struct Saved {
  int fd = -1;
  // What to write, and where, when an ending signal takes the process
  // from the keys: the bytes that clear the line the keys were asked on.
  int clear_fd = -1;
  char clear[256]{};
  std::size_t clear_size = 0;
  struct termios own {};     // the terminal's modes before
  struct termios single {};  // the single-key modes
  struct sigaction previous[NSIG] {};
  bool handled[NSIG]{};
};
Saved saved;
// Set by the stop handler once the process goes on after a stop; atomic
// and lock-free, as the handler may run on any thread.
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return action;
}

// Inside a handler only.
void Install(int signal_number, void (*handler)(int)) {
  const struct sigaction action = ActionOf(handler);
  sigaction(signal_number, &action, nullptr);
}

void OnEndingSignal(int signal_number) {
  tcsetattr(saved.fd, TCSANOW, &saved.own);
  if (saved.clear_size > 0) {
    // One try: a hung-up terminal takes nothing, and nothing is lost.
    const ssize_t ignored = write(saved.clear_fd, saved.clear, saved.clear_size);
    (void)ignored;
  }
  // The previous disposition was the default one (see SingleKeys): the
  // signal, blocked while this handler runs, ends the process on return.
  sigaction(signal_number, &saved.previous[signal_number], nullptr);
  raise(signal_number);
}

void OnStop(int) {
  tcsetattr(saved.fd, TCSANOW, &saved.own);
  Install(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  // Continued: single keys again.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  Install(SIGTSTP, OnStop);
  tcsetattr(saved.fd, TCSANOW, &saved.single);
  continued.store(true, std::memory_order_relaxed);
}

}  // namespace

SingleKeys::SingleKeys(OsCalls& os, int fd, int clear_fd, std::string_view clear)
    : os_(os), fd_(fd) {
  struct termios own {};
  if (os_.GetTerminalModes(fd_, &own) != 0) return;  // not a terminal
  // Only what fits is kept: a clearing cut short would clear part of it.
  saved.clear_size = clear.size() <= sizeof saved.clear ? clear.size() : 0;
  if (saved.clear_size > 0) std::memcpy(saved.clear, clear.data(), saved.clear_size);
  saved.clear_fd = clear_fd;
  continued.store(false, std::memory_order_relaxed);
  struct termios single = own;
  single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  single.c_cc[VMIN] = 1;
  single.c_cc[VTIME] = 0;
  saved.fd = fd_;
  saved.own = own;
  saved.single = single;
  // Handlers only where the default would end or stop the process: a
  // signal the user's shell set to be ignored stays ignored.
  for (int signal_number : kHandledSignals) {
    saved.handled[signal_number] = false;
    struct sigaction current {};
    if (os_.SignalAction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    saved.previous[signal_number] = current;
    const struct sigaction action = ActionOf(signal_number == SIGTSTP ? OnStop : OnEndingSignal);
    saved.handled[signal_number] = os_.SignalAction(signal_number, &action, nullptr) == 0;
  }
  if (os_.SetTerminalModes(fd_, TCSANOW, &single) != 0) {
    RestoreHandlers();
    return;
  }
  active_ = true;
}

SingleKeys::~SingleKeys() {
  if (!active_) return;
  os_.SetTerminalModes(fd_, TCSANOW, &saved.own);
  RestoreHandlers();
}

bool SingleKeys::TakeContinued() { return continued.exchange(false, std::memory_order_relaxed); }

void SingleKeys::RestoreHandlers() {
  for (int signal_number : kHandledSignals) {
    if (!saved.handled[signal_number]) continue;
    os_.SignalAction(signal_number, &saved.previous[signal_number], nullptr);
    saved.handled[signal_number] = false;
  }
}

}  // namespace zovix
