// Interim: the routines of this unit end the command until they are built.
#include <cstdlib>

#include "trawl/command.h"

namespace trawl {

void Command::ParseOptions() {}
void Command::ShowUsage() {
  host_.ExitRun(0);
  std::abort();
}

}  // namespace trawl
