#include "trawl/records_ahead.h"

#include <mutex>
#include <string>
#include <utility>

#include "host/parallel/ordered_ring.h"
#include "host/parallel/transcript.h"
#include "trawl/command.h"
#include "trawl/search_targets.h"

namespace trawl {
namespace {

// Pieces the workers may be ahead of the search, per thread.
constexpr size_t kPiecesPerThread = 2;
// Recordings held, finished and not yet played.
constexpr int64_t kBudgetBytes = int64_t{32} << 20;

struct PreparedPiece {
  zovix::Transcript transcript;  // what the piece's search would have shown
  bool heading_claimed = false;  // its search claimed the page heading
};

// A copy of the command for one worker at a time, bound to its own
// recording host; copies are kept for the next piece, so each prepares its
// search strings once.
struct Worker {
  std::unique_ptr<zovix::RecordingHost> host;
  std::unique_ptr<Command> command;
};

class Workers {
 public:
  explicit Workers(Command& search) : search_(search) {}
  std::unique_ptr<Worker> Acquire() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Worker> worker = std::move(idle_.back());
        idle_.pop_back();
        return worker;
      }
    }
    auto worker = std::make_unique<Worker>();
    worker->host = search_.host().NewRecordingHost();
    worker->command = std::make_unique<Command>(*worker->host, search_);
    return worker;
  }
  void Return(std::unique_ptr<Worker> worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(worker));
  }

 private:
  Command& search_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> idle_;
};

}  // namespace

void SearchPiece(Command& command, zovix::RecordPiece& piece) {
  SearchState& s = command.state();
  int outcome = zovix::kOutcomeFailed;
  std::string_view record;
  while (piece.ReadNextRecord(command.host(), s.key, record, outcome) != 0) {
    SearchRecord(command, outcome, record);
  }
}

void SearchPiecesAhead(Command& command, zovix::WorkPool& pool,
                       std::vector<std::unique_ptr<zovix::RecordPiece>>& pieces) {
  SearchState& s = command.state();
  // What the workers' copies take from the search, fixed while it runs.
  const std::string location(s.location.view());
  const int pending_activations = s.pending_activations;
  Workers workers(command);  // outlives the group, whose workers use them

  auto prepare = [&](size_t index, PreparedPiece& slot) -> int64_t {
    struct Lease {
      Workers& workers;
      std::unique_ptr<Worker> worker;
      ~Lease() { workers.Return(std::move(worker)); }
    } lease{workers, workers.Acquire()};
    Command& copy = *lease.worker->command;
    SearchState& cs = copy.state();
    slot.transcript.Clear();
    lease.worker->host->RecordInto(&slot.transcript);
    cs.location.assign(location);
    cs.pending_activations = pending_activations;
    // Claimed or not by the search, the heading is claimed afresh by each
    // piece: the search plays the claim only when it is the first.
    cs.heading_shown = false;
    try {
      SearchPiece(copy, *pieces[index]);
    } catch (const zovix::WorkerEnding&) {
      // The ending is recorded; the search meets it when it plays the piece.
    }
    slot.heading_claimed = cs.heading_shown;
    return slot.transcript.bytes();
  };

  zovix::RingGroup group(pool, kBudgetBytes);
  zovix::OrderedRing<PreparedPiece> ring(
      group, pieces.size(), kPiecesPerThread * static_cast<size_t>(group.threads()), prepare);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (PreparedPiece* prepared = ring.Take(i)) {
      prepared->transcript.Replay(command.host(), s.heading_shown);
      if (prepared->heading_claimed) s.heading_shown = true;
      prepared->transcript.Release();
      ring.Release();
      continue;
    }
    ring.Release();  // no worker came to it: searched here
    SearchPiece(command, *pieces[i]);
  }
}

}  // namespace trawl
