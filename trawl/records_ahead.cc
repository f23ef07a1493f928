#include "trawl/records_ahead.h"

#include <string>
#include <utility>

#include "host/parallel/ordered_ring.h"
#include "host/parallel/transcript.h"
#include "trawl/command.h"
#include "trawl/command_copies.h"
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
  SearchTally tally;             // what its search counted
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
  CommandCopies copies(command.host(), command);  // outlives the group, whose workers use them

  auto prepare = [&](size_t index, PreparedPiece& slot) -> int64_t {
    CommandCopies::Lease lease = copies.Acquire();
    Command& copy = lease.command();
    SearchState& cs = copy.state();
    slot.transcript.Clear();
    lease.host().RecordInto(&slot.transcript);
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
    slot.tally = copy.TakeTally();
    return slot.transcript.bytes();
  };

  zovix::RingGroup group(pool, kBudgetBytes);
  zovix::OrderedRing<PreparedPiece> ring(
      group, pieces.size(), kPiecesPerThread * static_cast<size_t>(group.threads()), prepare);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (PreparedPiece* prepared = ring.Take(i)) {
      prepared->transcript.Replay(command.host(), s.heading_shown);
      command.AddTally(prepared->tally);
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
