// WalkAhead: the walk's entries classified and searched ahead on the host's
// worker threads, over the whole tree, and taken by the walk strictly in its
// own order.
//
// Workers run for each entry exactly what the walk would run (ClassifyPath,
// then the entry's search and report) on a copy of the command bound to a
// RecordingHost: the operating-system calls are made there, on the worker,
// with the same arguments in the same order, and everything that reaches
// the user is recorded. The walk plays each entry's recording on the run's
// host when it comes to the entry, so report lines, error lines and the
// host's operating-system reports come out in the bytes and order of the
// one-thread run. A small hashed file's records the worker searches too,
// in key order on its own thread. What only the walk may do, a descent
// into a directory and a larger hashed file's records (searched in pieces
// over the pool), the worker leaves after the classification and the walk
// does itself.
//
// Folders: the work is known as a tree of Folders, each one listing, in the
// walk's order (depth first, each listing in byte order). A worker that
// finds a directory the walk will descend into also opens and lists it
// ahead (RecordingHost::ListFolderAhead), and its entries join the work at
// once; the walk's open of that folder later takes over the very folder the
// worker listed. A folder the walk lists itself joins the work the same way.
// Workers always claim the unclaimed entries that come first in the walk's
// order, a short run at a time, so they stay just ahead of the walk
// wherever it is in the tree.
//
// The walk never waits for a worker that has not started an entry: an
// entry no worker has begun is the walk's own (Take gives nullptr).
//
// Descriptors: the work ahead holds some the one-thread run does not (the
// workers' files, folders listed ahead). Work on an entry that runs short
// of them (a call failing with EMFILE or ENFILE) is handed back: what it
// recorded is dropped and the walk does the entry itself. From then on
// nothing more is worked on ahead and the folders listed ahead are closed
// (WindDown); an open of the walk's own that runs short first winds the
// work down the same way and is then made again
// (Host::SetDescriptorReclaimer). So the walk's calls fail for want of
// descriptors exactly where the one-thread run's would.
//
// Memory: entries claimed and not yet taken by the walk are capped per
// thread and by a byte budget at the average size of the recordings made
// so far (at least one is always in flight, so an entry with more to show
// than the budget goes through alone); the recording memory slots keep for
// the next entry by a byte budget of its own; folders listed ahead and not
// yet reached by a count and by the bytes of their listings, and a folder
// of very many names is listed by the walk alone.
#ifndef TRAWL_WALK_AHEAD_H_
#define TRAWL_WALK_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/parallel/adaptive_lock.h"
#include "host/parallel/transcript.h"
#include "host/parallel/work_pool.h"
#include "trawl/classify/path_type.h"
#include "trawl/command_copies.h"
#include "trawl/dir_level.h"
#include "trawl/search_tally.h"

namespace trawl {

class Command;
struct FolderAhead;  // a level of the walk as the work ahead knows it
struct EntryAhead;   // one entry claimed ahead of the walk

// One entry as a worker left it.
struct PreparedEntry {
  zovix::Transcript transcript;  // what the entry's work would have shown
  PathType path_type = PathType::kNoAccess;
  bool done = false;             // false: the walk acts on path_type itself
  bool heading_claimed = false;  // the work claimed the page heading
  SearchTally tally;             // what the work counted, for the output for programs
};

class WalkAhead {
 public:
  // Entries claimed ahead of the walk and not yet taken, per thread.
  static constexpr size_t kEntriesPerThread = 16;
  // What the work ahead may hold: the recordings of the entries in flight
  // and the buffers the workers read files into.
  static constexpr int64_t kBudgetBytes = int64_t{40} << 20;
  // Recording memory kept in the slots of every folder for the entries to
  // come, the walk's levels and those it has left and not yet forgotten.
  static constexpr int64_t kKeptBytes = int64_t{4} << 20;
  // Folders listed ahead and not yet reached by the walk: each holds a
  // descriptor, and their listings a share of the memory.
  static constexpr int kFoldersAhead = 128;
  static constexpr int64_t kListedBytes = int64_t{16} << 20;
  // The most names a folder listed ahead may have: a longer listing is the
  // walk's own, so that workers listing at once hold little each.
  static constexpr size_t kLongestListingAhead = 16384;
  // Entries the walk releases before it tells the workers.
  static constexpr size_t kPublishEvery = 8;
  // Folders the walk leaves before it forgets them, under the lock once.
  static constexpr size_t kFinishedAtOnce = 32;

  // pool: the host's workers. walk: the command whose settings the
  // workers' copies take.
  WalkAhead(zovix::Host& host, zovix::WorkPool& pool, const Command& walk);
  // Stops the work, waits for the workers and closes every folder listed
  // ahead that the walk did not reach.
  ~WalkAhead();
  WalkAhead(const WalkAhead&) = delete;
  WalkAhead& operator=(const WalkAhead&) = delete;

  // The command-line level: its words are worked on ahead when there are
  // several (nullptr otherwise: the walk does them itself).
  FolderAhead* StartWords(const DirLevel& level, int pending_activations);
  // A level the walk has listed itself, met as entry `index` of `parent`:
  // its entries are worked on from now on.
  FolderAhead* StartListed(FolderAhead* parent, size_t index, const DirLevel& level,
                           int pending_activations);

  // Entry `index` of `folder`, which must be the next one the walk has not
  // taken: its prepared entry, waiting for the worker on it if need be, or
  // nullptr when no worker had started it (the walk does it itself). Either
  // way Release follows before the next Take.
  PreparedEntry* Take(FolderAhead* folder, size_t index);
  // The folder listed ahead for the directory entry last taken, or nullptr;
  // the walk either enters it (Enter) or drops it (Drop).
  FolderAhead* ListedAhead(FolderAhead* folder);
  void Release(FolderAhead* folder);

  // The walk enters a listed folder: the run's open of its path has taken
  // over the folder the worker listed.
  void Enter(FolderAhead* listed);
  // The names of a folder listed ahead, in listing order.
  const EntryNames& Names(const FolderAhead* folder) const;
  // A folder listed ahead the walk will not enter: its work stops and its
  // descriptor, and those of the folders listed below it, are closed.
  void Drop(FolderAhead* listed);
  // The walk has taken every entry of folder and leaves it.
  void Finish(FolderAhead* folder);

 private:
  // A folder of names from entry `first` on, met as entry `index` of parent
  // (nullptr: the command-line level, or a level below it), in a list of
  // its own to be spliced into folders_.
  std::list<FolderAhead> MakeFolder(const FolderAhead* parent, size_t index, std::string prefix,
                                    EntryNames names, size_t first, int pending_activations) const;
  // Adds a level the walk is in to the work.
  FolderAhead* Add(std::list<FolderAhead>& made);
  void Schedule(FolderAhead* folder);
  void Unschedule(FolderAhead* folder);
  // What an entry has held on average: its recording and the file read
  // for it (0 before the first is made).
  int64_t HeldPerEntry() const;
  size_t Room() const;  // entries that may be claimed now
  bool Claimable() const;
  // Starts a worker when there is room to claim and fewer workers than
  // threads. With the lock.
  void Offer();
  void Serve();
  void WorkRun(std::unique_lock<zovix::AdaptiveLock>& lock);
  // Works on the entries of a run claimed from folder, without the lock
  // (taken and left again for a folder listed ahead). An entry that runs
  // out of memory is handed back to the walk and the work ahead stops.
  void WorkEntries(std::unique_lock<zovix::AdaptiveLock>& lock, FolderAhead& folder, size_t first,
                   size_t run, CommandCopies::Lease& lease);
  // One entry of them, begun; may throw std::bad_alloc.
  void WorkEntry(std::unique_lock<zovix::AdaptiveLock>& lock, FolderAhead& folder, size_t index,
                 CommandCopies::Lease& lease);
  // Stops the work on folder and the folders listed below it, waits for
  // the entries being worked on and closes the folders' descriptors.
  void Cancel(std::unique_lock<zovix::AdaptiveLock>& lock, FolderAhead* folder);
  void ForgetFinished();
  // Tells the workers of the entries released since the last time: the
  // room they made and the bytes they held.
  void Publish();
  // Once descriptors ran short, stops the work ahead for the rest of the
  // run: waits for the entries being worked on and closes every folder
  // listed ahead the walk has not entered, so that from then on the run
  // holds the descriptors the one-thread run would. Gives whether it did
  // (false: it had already). The walk's alone.
  bool WindDown();
  // WindDown if descriptors ran short; whether the work ahead is stopped.
  bool WoundDown();
  // A large recording's memory, kept for the next entry while the
  // recordings held and the memory kept stay within the budget, else
  // given back; transcript is left empty either way.
  void KeepSpare(zovix::Transcript& transcript);
  // Gives transcript the memory of a kept recording, if there is one.
  void TakeSpare(zovix::Transcript& transcript);

  zovix::Host& host_;
  zovix::WorkPool& pool_;
  const int threads_;
  const size_t window_;
  const bool descend_;
  CommandCopies copies_;                                // the workers' copies of the walk
  std::unique_ptr<zovix::RecordingHost> folders_host_;  // drops folders

  zovix::AdaptiveLock mutex_;
  std::condition_variable_any done_;  // the walk and Cancel wait here
  std::list<FolderAhead> folders_;    // every folder known, in no order
  // Folders the walk has left and not yet forgotten; the walk's alone.
  std::vector<FolderAhead*> finished_;
  // Folders with entries to claim, the last first in the walk's order.
  std::vector<FolderAhead*> schedule_;
  // Entries claimed and not yet released, and the bytes their recordings
  // hold: the walk releases without the lock.
  std::atomic<size_t> in_flight_{0};
  std::atomic<int64_t> held_bytes_{0};
  // The recordings made so far and the files read for them, for what an
  // entry holds on average.
  std::atomic<int64_t> made_bytes_{0};
  std::atomic<int64_t> loaded_bytes_{0};
  std::atomic<int64_t> made_count_{0};
  // Folders listed ahead and not yet entered or dropped, with those being
  // listed: counted outside the lock by the workers that list them.
  std::atomic<int> folders_ahead_{0};
  // The memory their listings hold, those being listed left out.
  std::atomic<int64_t> listed_bytes_{0};
  // Recording memory kept in released slots; the walk's alone.
  int64_t kept_bytes_ = 0;
  // The entry the walk waits for: its worker takes the lock to wake it.
  std::atomic<const EntryAhead*> waiting_for_{nullptr};
  // Counts the changes that may make room: workers watch it before they
  // sleep.
  std::atomic<uint64_t> changes_{0};
  size_t released_unseen_ = 0;  // released by the walk since it last woke a worker
  // What the walk has released and not yet told the workers of: it tells
  // them every few entries, so that the counters the workers watch change
  // hands between cores once a batch, not once an entry. The walk's alone.
  size_t unpublished_releases_ = 0;
  size_t unpublished_entries_ = 0;  // held entries among them
  int64_t unpublished_bytes_ = 0;
  // Memory of large recordings the walk has played, for the next entries
  // with much to show: a fresh buffer of a few MiB costs a page fault every
  // 4 KiB. Guarded by spare_lock_; spare_count_ is read without it.
  zovix::AdaptiveLock spare_lock_;
  std::vector<zovix::Transcript> spares_;
  int64_t spare_bytes_ = 0;
  std::atomic<size_t> spare_count_{0};
  // Workers started and not yet gone; the walk looks without the lock.
  std::atomic<int> workers_{0};
  bool stopping_ = false;
  // A worker's work ran short of descriptors, or of memory: nothing more
  // is claimed.
  std::atomic<bool> short_of_descriptors_{false};
  bool wound_down_ = false;  // the walk's alone
};

}  // namespace trawl

#endif  // TRAWL_WALK_AHEAD_H_
