// Single keys from a terminal, for the page pause.
//
// While a SingleKeys object lives, the terminal on its descriptor hands
// over every key as it is typed: no line editing and no echo. Interrupt
// keys still send their signals. The terminal gets its own modes back on
// every way out: when the object goes (a normal return or an ending that
// unwinds), and when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrives (the signal
// then ends the process as it would have). A stop (SIGTSTP, Ctrl-Z) gives
// the terminal back while stopped and takes single keys again on continue,
// and says so (TakeContinued), so that a prompt can be shown again.
//
// On a descriptor that is not a terminal nothing changes. One object at a
// time per process: the signal handlers keep the modes to restore in one
// place of their own, the only state they can reach.
#ifndef ZOVIX_HOST_CORE_SINGLE_KEYS_H_
#define ZOVIX_HOST_CORE_SINGLE_KEYS_H_

#include <string_view>

#include "host/os_calls.h"

namespace zovix {

class SingleKeys {
 public:
  // clear: bytes written to clear_fd when an ending signal arrives, so the
  // line the keys are asked on goes from the screen (the prompt of a
  // pause); at most 256 bytes, "" for none.
  SingleKeys(OsCalls& os, int fd, int clear_fd = -1, std::string_view clear = {});
  ~SingleKeys();
  SingleKeys(const SingleKeys&) = delete;
  SingleKeys& operator=(const SingleKeys&) = delete;

  // True once after the process went on from a stop (Ctrl-Z, then fg):
  // whatever asked for the keys is no longer on the screen for sure.
  bool TakeContinued();

 private:
  void RestoreHandlers();

  OsCalls& os_;
  int fd_;
  bool active_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_SINGLE_KEYS_H_
