/*
 * Runs each call on its own stack-held Command; host must not be null.
 */
#include "trawl/entry.h"

#include "trawl/command.h"

namespace trawl {

int Entry(zovix::Host* host, void* start_argument) {
  Command command(*host);
  return command.RunCommand(start_argument);
}

}  // namespace trawl
