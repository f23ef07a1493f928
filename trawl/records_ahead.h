// RecordsAhead: a whole hashed file searched on the host's worker threads,
// its report taken strictly in the file's own order.
//
// The host cuts the file's records into pieces (Host::SplitRecords), each
// read by a reader of its own. Workers take the pieces the search is about
// to reach and run, for each record, exactly what the one-thread search
// runs (SearchEntry, or the missing-record line), on a copy of the command
// bound to a RecordingHost that writes down everything that reaches the
// user. The search plays each piece's recording on the run's host in piece
// order, so the report and the error lines come out in the bytes and order
// of the one-thread run. A piece no worker has reached yet is searched
// where the search is, as without workers.
//
// Memory: pieces in flight are bounded by the ring's window (a few per
// thread) and their recordings by one byte budget.
#ifndef TRAWL_RECORDS_AHEAD_H_
#define TRAWL_RECORDS_AHEAD_H_

#include <memory>
#include <vector>

#include "host/host.h"
#include "host/parallel/work_pool.h"

namespace trawl {

class Command;

// Searches every piece in order, then returns; the pieces are spent.
void SearchPiecesAhead(Command& command, zovix::WorkPool& pool,
                       std::vector<std::unique_ptr<zovix::RecordPiece>>& pieces);

// Searches one piece's records on command's own host.
void SearchPiece(Command& command, zovix::RecordPiece& piece);

}  // namespace trawl

#endif  // TRAWL_RECORDS_AHEAD_H_
