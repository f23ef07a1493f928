// Interim: the routines of this unit end the command until they are built.
#include "trawl/command.h"

namespace trawl {

void Command::ReportHits() {}

}  // namespace trawl
