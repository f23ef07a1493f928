// WalkAhead: the walk's entries classified and searched ahead on the host's
// worker threads, and taken by the walk strictly in its own order.
//
// While the walk goes through a level, workers take the entries it is about
// to reach and run for each exactly what the walk would run (ClassifyPath,
// then the entry's search and report) on a copy of the command bound to a
// RecordingHost: the operating-system calls are made there, on the worker,
// with the same arguments in the same order, and everything that reaches
// the user is recorded. The walk plays each entry's recording on the run's
// host when it comes to the entry, so report lines, error lines and the
// host's operating-system reports come out in the bytes and order of the
// one-thread run. What only the walk may do, a descent into a directory
// and a hashed file's records, the worker leaves after the classification
// and the walk does itself.
//
// Memory: a level's work in flight is bounded by its ring's window, and
// the recordings of all levels by one byte budget. Levels of fewer than
// kMinEntriesAhead entries are walked without workers.
#ifndef TRAWL_WALK_AHEAD_H_
#define TRAWL_WALK_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/parallel/ordered_ring.h"
#include "host/parallel/transcript.h"
#include "trawl/classify/path_type.h"
#include "trawl/command_copies.h"
#include "trawl/dir_level.h"

namespace trawl {

class Command;

// One entry as a worker left it.
struct PreparedEntry {
  zovix::Transcript transcript;  // what the entry's work would have shown
  PathType path_type = PathType::kNoAccess;
  bool done = false;             // false: the walk acts on path_type itself
  bool heading_claimed = false;  // the work claimed the page heading
};

class WalkAhead;

// The work ahead on one level, from the entry the walk takes next.
class LevelAhead {
 public:
  LevelAhead(WalkAhead& ahead, const DirLevel& level, int pending_activations);
  // The next entry as a worker prepared it, or nullptr when the walk is to
  // do it itself. Either way Release follows before the next Take.
  PreparedEntry* Take() { return ring_.Take(next_++); }
  void Release() { ring_.Release(); }

 private:
  int64_t Prepare(size_t index, PreparedEntry& entry);

  WalkAhead& ahead_;
  const std::string dir_prefix_;
  const EntryNames names_;  // a copy: the walk's stack may move its own
  const size_t first_;      // the level's entry_index when the work began
  const int pending_activations_;
  size_t next_ = 0;
  zovix::OrderedRing<PreparedEntry> ring_;  // last: its workers use the above
};

class WalkAhead {
 public:
  // Levels with fewer entries left than this are walked without workers:
  // the hand-over costs more than it brings.
  static constexpr size_t kMinEntriesAhead = 2;
  // Recordings held, finished and not yet played, by all levels together.
  static constexpr int64_t kBudgetBytes = int64_t{16} << 20;

  // pool: the host's workers. walk: the command whose settings the
  // workers' copies take.
  WalkAhead(zovix::Host& host, zovix::WorkPool& pool, const Command& walk);
  ~WalkAhead();

  // Work ahead on the level from its entry_index on, or nullptr when the
  // level is too small to pay for it.
  std::unique_ptr<LevelAhead> Start(const DirLevel& level, int pending_activations);

 private:
  friend class LevelAhead;

  CommandCopies copies_;    // the workers' copies of the walk
  zovix::RingGroup group_;  // last: its workers are gone before the copies
};

}  // namespace trawl

#endif  // TRAWL_WALK_AHEAD_H_
