// The command module's one exported symbol, by which the host finds trawl.
#include "host/host.h"
#include "trawl/entry.h"

extern "C" __attribute__((visibility("default"))) int zovixMainFunctionPointer(
    zovix::Host* context, void* start_argument) {
  return trawl::Entry(context, start_argument);
}
