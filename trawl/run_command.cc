// Interim: the routines of this unit end the command until they are built.
#include <cstdlib>

#include "trawl/command.h"

namespace trawl {

int Command::RunCommand(void*) {
  host_.StopRun();
  std::abort();  // the host never returns from an ending service
}
void Command::Initialise() {}
void Command::CallCounted(void (Command::*routine)()) { (this->*routine)(); }
bool Command::Flag(char letter) const { return block_ != nullptr && block_[FlagSlot(letter)].view() == "1"; }
void Command::SetFlag(char letter, bool on) { block_[FlagSlot(letter)].assign(on ? "1" : "0"); }
void Command::AttachUtilityBlock() { block_ = host_.AttachBlock(kUtilityBlockName, kUtilityBlockSlots); }
void Command::RunSequence() {}

}  // namespace trawl
