// The command's entry: what the module's exported symbol calls. Tests call
// it directly to run a whole command in one process.
#ifndef TRAWL_ENTRY_H_
#define TRAWL_ENTRY_H_

#include "host/host.h"

namespace trawl {

// Runs one trawl command under host. Returns only if the command returns,
// which no run does.
int Entry(zovix::Host* host, void* start_argument);

}  // namespace trawl

#endif  // TRAWL_ENTRY_H_
