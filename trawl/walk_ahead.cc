#include "trawl/walk_ahead.h"

#include <algorithm>
#include <utility>

#include "trawl/command.h"

namespace trawl {
namespace {

// Entries a level's workers may be ahead of the walk, per thread.
constexpr size_t kEntriesPerThread = 4;

}  // namespace

// A copy of the command for one worker at a time, bound to its own
// recording host.
struct WalkAhead::Worker {
  std::unique_ptr<zovix::RecordingHost> host;
  std::unique_ptr<Command> command;
};

WalkAhead::WalkAhead(zovix::Host& host, zovix::WorkPool& pool, const Command& walk)
    : host_(host), walk_(walk), group_(pool, kBudgetBytes) {}

WalkAhead::~WalkAhead() = default;

std::unique_ptr<LevelAhead> WalkAhead::Start(const DirLevel& level, int pending_activations) {
  if (level.entry_names.size() - level.entry_index < kMinEntriesAhead) return nullptr;
  return std::make_unique<LevelAhead>(*this, level, pending_activations);
}

std::unique_ptr<WalkAhead::Worker> WalkAhead::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Worker> worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
  }
  // A new copy; made outside the lock, from settings the walk no longer
  // changes once it has begun.
  auto worker = std::make_unique<Worker>();
  worker->host = host_.NewRecordingHost();
  worker->command = std::make_unique<Command>(*worker->host, walk_);
  return worker;
}

void WalkAhead::Return(std::unique_ptr<Worker> worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(worker));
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
  // The worker goes back to the idle ones however the work ends.
  struct Lease {
    WalkAhead& ahead;
    std::unique_ptr<WalkAhead::Worker> worker;
    ~Lease() { ahead.Return(std::move(worker)); }
  } lease{ahead_, ahead_.Acquire()};
  Command& command = *lease.worker->command;
  entry.transcript.Clear();
  lease.worker->host->RecordInto(&entry.transcript);
  entry.done = command.VisitAhead(dir_prefix_, names_[first_ + index], pending_activations_,
                                  entry.path_type, entry.heading_claimed);
  return entry.transcript.bytes();
}

}  // namespace trawl
