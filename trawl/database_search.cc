// Interim: the routines of this unit end the command until they are built.
#include <cstdlib>

#include "trawl/command.h"

namespace trawl {

void Command::SearchDatabaseFile() {
  host_.StopRun();
  std::abort();  // the host never returns from an ending service
}

}  // namespace trawl
