#include "trawl/walk_ahead.h"

#include <algorithm>
#include <utility>

#include "trawl/command.h"

namespace trawl {
namespace {

// Entries a level's workers may be ahead of the walk, per thread.
constexpr size_t kEntriesPerThread = 4;

}  // namespace

WalkAhead::WalkAhead(zovix::Host& host, zovix::WorkPool& pool, const Command& walk)
    : copies_(host, walk), group_(pool, kBudgetBytes) {}

WalkAhead::~WalkAhead() = default;

std::unique_ptr<LevelAhead> WalkAhead::Start(const DirLevel& level, int pending_activations) {
  if (level.entry_names.size() - level.entry_index < kMinEntriesAhead) return nullptr;
  return std::make_unique<LevelAhead>(*this, level, pending_activations);
}

LevelAhead::LevelAhead(WalkAhead& ahead, const DirLevel& level, int pending_activations)
    : ahead_(ahead),
      dir_prefix_(level.dir_prefix),
      names_(level.entry_names),
      first_(level.entry_index),
      pending_activations_(pending_activations),
      ring_(ahead.group_, level.entry_names.size() - level.entry_index,
            kEntriesPerThread * static_cast<size_t>(ahead.group_.threads()),
            [this](size_t index, PreparedEntry& entry) { return Prepare(index, entry); }) {}

int64_t LevelAhead::Prepare(size_t index, PreparedEntry& entry) {
  CommandCopies::Lease lease = ahead_.copies_.Acquire();
  Command& command = lease.command();
  entry.transcript.Clear();
  lease.host().RecordInto(&entry.transcript);
  entry.done = command.VisitAhead(dir_prefix_, names_[first_ + index], pending_activations_,
                                  entry.path_type, entry.heading_claimed);
  return entry.transcript.bytes();
}

}  // namespace trawl
