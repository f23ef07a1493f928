// Keyboard lines from standard input, read in blocks through OsCalls.
// Never writes; the host flushes its output before every read.
#ifndef ZOVIX_HOST_CORE_KEYBOARD_H_
#define ZOVIX_HOST_CORE_KEYBOARD_H_

#include <string>

#include "host/os_calls.h"

namespace zovix {

class Keyboard {
 public:
  Keyboard(OsCalls& os, int fd) : os_(os), fd_(fd) {}

  // The next line without its line feed. False at end of input (or when
  // the stream cannot be read), with line "" unless a last line without a
  // line feed was read.
  bool ReadLine(std::string& line);

 private:
  OsCalls& os_;
  int fd_;
  std::string pending_;  // bytes read past the last line handed out
  bool at_end_ = false;
};

}  // namespace zovix

#endif  // ZOVIX_HOST_CORE_KEYBOARD_H_
