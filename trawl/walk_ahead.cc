#include "trawl/walk_ahead.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <utility>

#include "trawl/command.h"
#include "trawl/utility_block.h"

namespace trawl {
namespace {

// Entries a worker claims at once, at most: enough that it meets the lock
// once a run on a large listing, few enough that the walk rarely waits
// behind a run.
constexpr size_t kLongestRun = 8;

// Recording memory a slot keeps from one entry for the next, at most.
constexpr int64_t kKeptPerSlot = int64_t{64} << 10;

// The names of a folder the walk leaves that are not kept for the batch it
// is forgotten in.
constexpr size_t kLargeListingBytes = size_t{64} << 10;

// Activations the work on one entry may add to its level's (its search and
// the heading it may show): a level deeper than the nesting limit allows
// for them is walked without work ahead, so that no worker opens an entry
// the walk, stopped at the limit, never comes to.
constexpr int kActivationsPerEntry = 3;

// How long a thread that would wait for another first watches for the
// change itself: most waits of the walk for an entry being worked on are
// shorter than a sleep and a wake-up, which cost both threads a system call
// and the sleeper a reschedule. A worker with nothing to claim watches only
// a moment before it gives its thread back: the walk makes room a batch at
// a time, and a worker that watched longer would burn a processor the walk
// or another program could use.
constexpr auto kWalkWatchesFor = std::chrono::microseconds(40);
constexpr auto kWorkerWatchesFor = std::chrono::microseconds(3);

// Watches until done() or `watch` has passed; gives done().
template <typename Done>
bool WatchFor(std::chrono::microseconds watch, Done done) {
  const auto until = std::chrono::steady_clock::now() + watch;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

bool Workable(int pending_activations) {
  return pending_activations + kActivationsPerEntry < kNestingLimit;
}

// An entry slot's state and the entry it holds, in one word, so that a
// worker and the walk agree on both at once without the lock.
enum class State : uint64_t { kFree, kClaimed, kRunning, kDone, kTakenOver };

uint64_t Word(size_t index, State state) {
  return static_cast<uint64_t>(index) << 3 | static_cast<uint64_t>(state);
}

}  // namespace

// One claimed entry, in the slot of its folder that it holds until the
// walk releases it.
struct EntryAhead {
  // What the walk looks at for every entry comes first, in one cache line.
  std::atomic<uint64_t> word{Word(0, State::kFree)};
  FolderAhead* listed = nullptr;  // the directory, listed ahead
  int64_t bytes = 0;              // counted in held_bytes_
  int64_t kept = 0;               // kept once released, counted in kept_bytes_ (the walk's)
  std::exception_ptr error;
  bool handed_back = false;  // ran short of descriptors: the walk does it itself
  PreparedEntry prepared;
};

struct FolderAhead {
  std::string prefix;  // the level's dir_prefix
  EntryNames names;
  int pending_activations = 0;  // the walk's, inside the level
  // The entry indices that lead to the level from the command-line level:
  // the level's place in the walk's order.
  std::vector<uint32_t> position;
  bool words = false;               // the command-line level
  std::atomic<bool> walked{false};  // the walk is in the level
  bool finished = false;            // the walk has left it; the last worker out forgets it
  size_t claim = 0;                 // the first entry nobody has claimed (the lock)
  // Entries before this one the walk has released; only the walk writes it.
  std::atomic<size_t> released{0};
  // Entry i lives in slots[i % slot_count] from its claim to its release.
  std::unique_ptr<EntryAhead[]> slots;
  size_t slot_count = 0;
  int fd = -1;               // listed ahead: the parked folder
  int64_t listed_bytes = 0;  // counted in listed_bytes_ until entered or dropped
  int held_fd = -1;          // the folder, held while its entries are worked on (-1: words)
  int inside = 0;            // workers going through a run of its entries (the lock)
  std::atomic<bool> cancelled{false};
  bool scheduled = false;
  std::list<FolderAhead>::iterator self;

  EntryAhead& Slot(size_t index) { return slots[index % slot_count]; }
};

namespace {

// Whether the next unclaimed entry of a comes before that of b in the
// walk's order. A level listed below an entry of another comes after that
// entry and before the next, and an entry is claimed only after those
// before it in its level, so the order of two levels never changes.
bool Before(const FolderAhead& a, const FolderAhead& b) {
  const size_t common = std::min(a.position.size(), b.position.size());
  for (size_t i = 0; i < common; ++i) {
    if (a.position[i] != b.position[i]) return a.position[i] < b.position[i];
  }
  if (a.position.size() == b.position.size()) return a.claim < b.claim;
  if (a.position.size() < b.position.size()) return a.claim <= b.position[common];
  return a.position[common] < b.claim;
}

}  // namespace

WalkAhead::WalkAhead(zovix::Host& host, zovix::WorkPool& pool, const Command& walk)
    : host_(host),
      pool_(pool),
      threads_(pool.threads()),
      window_(kEntriesPerThread * static_cast<size_t>(pool.threads())),
      descend_(walk.flags().subdirectories),
      copies_(host, walk),
      folders_host_(host.NewRecordingHost()) {
  host_.SetDescriptorReclaimer([this] { return WindDown(); });
}

WalkAhead::~WalkAhead() {
  host_.SetDescriptorReclaimer({});
  std::unique_lock<zovix::AdaptiveLock> lock(mutex_);
  stopping_ = true;
  ++changes_;
  for (FolderAhead& folder : folders_) folder.cancelled = true;
  schedule_.clear();
  done_.wait(lock, [this] { return workers_ == 0; });
  for (FolderAhead& folder : folders_) {
    if (folder.fd >= 0) folders_host_->DropFolderAhead(folder.fd);
  }
}

FolderAhead* WalkAhead::StartWords(const DirLevel& level, int pending_activations) {
  if (level.entry_names.size() - level.entry_index < 2 || !Workable(pending_activations) ||
      WoundDown()) {
    return nullptr;
  }
  std::list<FolderAhead> made = MakeFolder(nullptr, 0, std::string(), level.entry_names,
                                           level.entry_index, pending_activations);
  made.front().words = true;
  return Add(made);
}

FolderAhead* WalkAhead::StartListed(FolderAhead* parent, size_t index, const DirLevel& level,
                                    int pending_activations) {
  if (level.entry_names.size() == level.entry_index || !Workable(pending_activations) ||
      WoundDown()) {
    return nullptr;
  }
  std::list<FolderAhead> made =
      MakeFolder(parent, index, std::string(level.dir_prefix), level.entry_names, level.entry_index,
                 pending_activations);
  made.front().held_fd = folders_host_->HeldFolder(level.dir_prefix);
  return Add(made);
}

FolderAhead* WalkAhead::Add(std::list<FolderAhead>& made) {
  FolderAhead* folder = &made.front();
  folder->walked = true;
  std::lock_guard<zovix::AdaptiveLock> lock(mutex_);
  folders_.splice(folders_.end(), made);
  Schedule(folder);
  Offer();
  return folder;
}

// Made outside the lock: the parent's place never changes.
std::list<FolderAhead> WalkAhead::MakeFolder(const FolderAhead* parent, size_t index,
                                             std::string prefix, EntryNames names, size_t first,
                                             int pending_activations) const {
  std::list<FolderAhead> made(1);
  FolderAhead& folder = made.front();
  folder.self = made.begin();
  folder.prefix = std::move(prefix);
  folder.names = std::move(names);
  folder.claim = first;
  folder.released = first;
  folder.pending_activations = pending_activations;
  if (parent != nullptr) folder.position = parent->position;
  folder.position.push_back(static_cast<uint32_t>(index));
  // Never more slots than entries, nor than the entries that may be in
  // flight at once.
  folder.slot_count = std::max<size_t>(1, std::min(folder.names.size() - first, 2 * window_));
  folder.slots = std::make_unique<EntryAhead[]>(folder.slot_count);
  return made;
}

void WalkAhead::Schedule(FolderAhead* folder) {
  if (folder->claim >= folder->names.size()) return;
  // The schedule runs from the last in the walk's order to the first.
  auto at =
      std::upper_bound(schedule_.begin(), schedule_.end(), folder,
                       [](const FolderAhead* a, const FolderAhead* b) { return Before(*b, *a); });
  schedule_.insert(at, folder);
  ++changes_;
  folder->scheduled = true;
}

void WalkAhead::Unschedule(FolderAhead* folder) {
  if (!folder->scheduled) return;
  schedule_.erase(std::find(schedule_.begin(), schedule_.end(), folder));
  folder->scheduled = false;
}

int64_t WalkAhead::HeldPerEntry() const {
  return (made_bytes_ + loaded_bytes_) / std::max<int64_t>(1, made_count_);
}

size_t WalkAhead::Room() const {
  if (stopping_ || short_of_descriptors_ || schedule_.empty() || held_bytes_ >= kBudgetBytes) {
    return 0;
  }
  const FolderAhead& first = *schedule_.back();
  // The entries of a level the walk is in come before everything claimed
  // ahead, and the walk would do them itself: they may use a second window.
  size_t window = first.walked ? 2 * window_ : window_;
  // No more entries in flight than the budget holds at what an entry has
  // held so far, its recording and the file its worker read, so that
  // entries with much to show, or large files, are not claimed by the
  // window's worth. Until the first entries are made, a few.
  const int64_t made = made_count_;
  if (made == 0) {
    window = std::min(window, static_cast<size_t>(std::max(1, threads_ / 4)));
  } else {
    const int64_t per_entry = std::max<int64_t>(1, HeldPerEntry());
    window = std::min(window, static_cast<size_t>(std::max<int64_t>(1, kBudgetBytes / per_entry)));
  }
  const size_t in_flight = in_flight_;
  const size_t overall = in_flight < window ? window - in_flight : 0;
  // A folder's slots bound its own entries in flight.
  const size_t in_folder = first.released + first.slot_count - first.claim;
  return std::min(overall, in_folder);
}

void WalkAhead::Offer() {
  if (workers_ < threads_ && Room() > 0) {
    // A pool that can start no thread leaves every entry to the walk.
    ++workers_;
    if (!pool_.Submit([this] { Serve(); })) --workers_;
  }
}

void WalkAhead::Serve() {
  std::unique_lock<zovix::AdaptiveLock> lock(mutex_);
  while (!stopping_) {
    if (Room() == 0) {
      // Room is made by the walk all the time: watched for a moment before
      // the worker gives its thread back to the pool, where other work
      // (a hashed file's records) may be waiting for one. Offer brings a
      // worker back when there is room again.
      const uint64_t seen = changes_.load();
      lock.unlock();
      const bool changed = WatchFor(kWorkerWatchesFor, [&] { return changes_.load() != seen; });
      lock.lock();
      if (changed || Room() > 0) continue;
      break;
    }
    WorkRun(lock);
  }
  --workers_;
  done_.notify_all();
}

void WalkAhead::WorkRun(std::unique_lock<zovix::AdaptiveLock>& lock) {
  FolderAhead& folder = *schedule_.back();
  // A run is the worker's share of what is left of the level and of the
  // room to claim, so that the entries just ahead of the walk are spread
  // over the workers instead of waiting in one worker's run: when the
  // budget leaves room for a few entries only (each with much to show),
  // every worker takes one.
  const size_t threads = static_cast<size_t>(threads_);
  const size_t left = folder.names.size() - folder.claim;
  const size_t share = std::max<size_t>(1, std::min(left, Room()) / threads);
  const size_t run = std::min(share, kLongestRun);
  const size_t first = folder.claim;
  folder.claim += run;
  in_flight_ += run;
  for (size_t index = first; index < first + run; ++index) {
    EntryAhead& entry = folder.Slot(index);
    entry.listed = nullptr;
    entry.bytes = 0;
    entry.error = nullptr;
    entry.handed_back = false;
    entry.word.store(Word(index, State::kClaimed));
  }
  if (folder.claim >= folder.names.size()) Unschedule(&folder);
  ++folder.inside;
  // Another worker for what is left to claim.
  Offer();
  lock.unlock();

  // One copy of the command for the whole run, its paths resolved from the
  // folder's descriptor. Without the memory for one, the run's entries stay
  // claimed and the walk takes them over; the work ahead stops.
  std::unique_ptr<CommandCopies::Lease> lease;
  try {
    lease.reset(new CommandCopies::Lease(copies_.Acquire()));
    lease->host().WorkIn(folder.prefix, folder.held_fd);
  } catch (const std::bad_alloc&) {
    if (lease) lease->host().WorkIn({}, -1);
    lease.reset();
    short_of_descriptors_ = true;
  }
  if (lease) {
    WorkEntries(lock, folder, first, run, *lease);
    lease->host().WorkIn({}, -1);
  }
  lock.lock();
  if (--folder.inside == 0 && folder.finished) {
    folders_.erase(folder.self);
  } else if (folder.inside == 0 && folder.cancelled) {
    done_.notify_all();
  }
  if (short_of_descriptors_) done_.notify_all();  // WindDown waits
}

void WalkAhead::WorkEntry(std::unique_lock<zovix::AdaptiveLock>& lock, FolderAhead& folder,
                          size_t index, CommandCopies::Lease& lease) {
  zovix::RecordingHost& host = lease.host();
  EntryAhead& entry = folder.Slot(index);
  int listed_fd = -1;
  bool out_of_memory = false;
  std::string listed_path;
  EntryNames listed_names;
  PreparedEntry& prepared = entry.prepared;
  // An entry expected to show much (the recordings so far are large)
  // records into memory an earlier one has given back.
  if (spare_count_ > 0 && prepared.transcript.bytes() <= kKeptPerSlot &&
      made_bytes_ > kKeptPerSlot * made_count_) {
    TakeSpare(prepared.transcript);
  }
  try {
    prepared.transcript.Clear();
    host.RecordInto(&prepared.transcript);
    prepared.done =
        lease.command().VisitAhead(folder.prefix, folder.names[index], folder.pending_activations,
                                   prepared.path_type, prepared.heading_claimed, &listed_path);
    entry.handed_back = host.RanShortOfDescriptors();
    // A directory the walk will descend into is listed now, unless the
    // folders listed ahead are at their cap, in count or in bytes. A
    // listing that runs short of descriptors is just not made ahead.
    const bool lists = !entry.handed_back && !prepared.done &&
                       prepared.path_type == PathType::kDirectory && descend_ && !folder.words &&
                       Workable(folder.pending_activations + 1) && listed_bytes_ < kListedBytes;
    if (lists && folders_ahead_.fetch_add(1) < kFoldersAhead) {
      listed_fd =
          host.ListFolderAhead(listed_path, kLongestListingAhead,
                               [&listed_names](std::string_view name) { listed_names.Add(name); });
      if (listed_fd < 0) folders_ahead_.fetch_sub(1);
    } else if (lists) {
      folders_ahead_.fetch_sub(1);
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (...) {
    entry.error = std::current_exception();
    entry.handed_back = host.RanShortOfDescriptors();
  }
  // Work that ran short of descriptors may have met failures the walk,
  // which holds fewer, would not: what it recorded is dropped and the
  // walk does the entry itself. The work ahead stops there (WindDown).
  // So with work that ran out of memory: the threads' stacks and what the
  // work ahead holds are memory the one-thread run has to spare.
  if (out_of_memory) entry.handed_back = true;
  if (host.RanShortOfDescriptors() || out_of_memory) short_of_descriptors_ = true;
  prepared.tally = lease.command().TakeTally();
  if (entry.handed_back) {
    prepared.transcript.Clear();
    prepared.tally = {};
  }
  entry.bytes = prepared.transcript.bytes();
  held_bytes_ += entry.bytes;
  made_bytes_ += entry.bytes;
  loaded_bytes_ += lease.command().TakeLoadedBytes();
  ++made_count_;
  std::list<FolderAhead> made;
  if (listed_fd >= 0) {
    try {
      made = MakeFolder(&folder, index, std::move(listed_path), std::move(listed_names), 0,
                        folder.pending_activations + 1);
    } catch (const std::bad_alloc&) {
      // Not listed ahead after all: the walk lists it itself.
      folders_host_->DropFolderAhead(listed_fd);
      folders_ahead_.fetch_sub(1);
      listed_fd = -1;
      short_of_descriptors_ = true;
    }
  }
  if (listed_fd >= 0) {
    FolderAhead* listed = &made.front();
    listed->fd = listed_fd;
    listed->held_fd = listed_fd;
    // Its names, the host's parked copy of them with their types, about
    // as large, and its slots.
    listed->listed_bytes =
        static_cast<int64_t>(2 * listed->names.bytes() + listed->slot_count * sizeof(EntryAhead));
    lock.lock();
    if (folder.cancelled) {
      folders_host_->DropFolderAhead(listed_fd);
      folders_ahead_.fetch_sub(1);
    } else {
      folders_.splice(folders_.end(), made);
      listed_bytes_ += listed->listed_bytes;
      entry.listed = listed;
      Schedule(listed);
      Offer();
    }
    lock.unlock();
  }
}

void WalkAhead::WorkEntries(std::unique_lock<zovix::AdaptiveLock>& lock, FolderAhead& folder,
                            size_t first, size_t run, CommandCopies::Lease& lease) {
  for (size_t index = first; index < first + run; ++index) {
    // The entries left of the run are the walk's once it is cancelled or
    // descriptors ran short.
    if (folder.cancelled || short_of_descriptors_) break;
    EntryAhead& entry = folder.Slot(index);
    // Taken over by the walk: passed by.
    uint64_t claimed = Word(index, State::kClaimed);
    if (!entry.word.compare_exchange_strong(claimed, Word(index, State::kRunning))) continue;
    try {
      WorkEntry(lock, folder, index, lease);
    } catch (const std::bad_alloc&) {
      // Out of memory outside the entry's own work (its folder listed
      // ahead): handed back as well.
      if (lock.owns_lock()) lock.unlock();
      entry.handed_back = true;
      short_of_descriptors_ = true;
    }
    entry.word.store(Word(index, State::kDone));
    // The walk is told only when it waits for this very entry.
    if (waiting_for_.load() == &entry) {
      std::lock_guard<zovix::AdaptiveLock> lock_for_wake(mutex_);
      done_.notify_all();
    }
  }
}

PreparedEntry* WalkAhead::Take(FolderAhead* folder, size_t index) {
  WoundDown();
  FolderAhead& f = *folder;
  EntryAhead& entry = f.Slot(index);
  const uint64_t claimed = Word(index, State::kClaimed);
  const uint64_t done = Word(index, State::kDone);
  // Claimed and not begun: the walk's own, and its worker passes it by.
  auto take_over = [&] {
    uint64_t expected = claimed;
    return entry.word.compare_exchange_strong(expected, Word(index, State::kTakenOver));
  };
  if (entry.word.load() != done) {
    if (take_over()) return nullptr;
    // The workers may claim what the walk has released while it waits.
    Publish();
    // Being worked on: most likely finished in a moment.
    if (entry.word.load() == Word(index, State::kRunning)) {
      WatchFor(kWalkWatchesFor, [&] { return entry.word.load() == done; });
    }
  }
  if (entry.word.load() != done) {
    std::unique_lock<zovix::AdaptiveLock> lock(mutex_);
    if (index >= f.claim) {
      // Nobody has claimed it: the walk's own from now on.
      f.claim = index + 1;
      if (f.claim >= f.names.size()) Unschedule(&f);
      return nullptr;
    }
    if (take_over()) return nullptr;
    waiting_for_.store(&entry);
    done_.wait(lock, [&] { return entry.word.load() == done; });
    waiting_for_.store(nullptr);
  }
  if (entry.handed_back) {
    entry.error = nullptr;
    return nullptr;
  }
  if (entry.error) {
    std::exception_ptr error = std::exchange(entry.error, nullptr);
    std::rethrow_exception(error);
  }
  return &entry.prepared;
}

FolderAhead* WalkAhead::ListedAhead(FolderAhead* folder) {
  EntryAhead& entry = folder->Slot(folder->released);
  return std::exchange(entry.listed, nullptr);
}

void WalkAhead::Release(FolderAhead* folder) {
  FolderAhead& f = *folder;
  const size_t index = f.released;
  EntryAhead& entry = f.Slot(index);
  const uint64_t word = entry.word.load();
  const bool held = word == Word(index, State::kDone) || word == Word(index, State::kTakenOver);
  if (held) {
    if (entry.listed != nullptr) {
      std::unique_lock<zovix::AdaptiveLock> lock(mutex_);
      Cancel(lock, std::exchange(entry.listed, nullptr));
    }
    // A slot keeps a small recording's memory for the next entry while the
    // memory kept in all slots stays within its budget, and a large one is
    // kept for any entry or given back: a folder has many slots and the
    // walk many folders.
    unpublished_bytes_ += entry.bytes;
    ++unpublished_entries_;
    int64_t kept = entry.prepared.transcript.bytes();
    if (kept > kKeptPerSlot) {
      Publish();
      KeepSpare(entry.prepared.transcript);
      kept = 0;
    } else if (kept_bytes_ - entry.kept + kept > kKeptBytes) {
      entry.prepared.transcript.Free();
      kept = 0;
    }
    kept_bytes_ += kept - std::exchange(entry.kept, kept);
    entry.bytes = 0;
    entry.word.store(Word(index, State::kFree));
  }
  f.released = index + 1;
  if (++unpublished_releases_ >= kPublishEvery) Publish();
}

void WalkAhead::Publish() {
  if (unpublished_releases_ == 0) return;
  held_bytes_ -= std::exchange(unpublished_bytes_, 0);
  in_flight_ -= std::exchange(unpublished_entries_, 0);
  ++changes_;
  // Workers that have gone are called back once a good part of the window
  // is free, not for every entry: a worker started for each would cost a
  // wake-up per entry.
  released_unseen_ += std::exchange(unpublished_releases_, 0);
  if (workers_ < threads_ && released_unseen_ >= std::max<size_t>(window_ / 8, 1)) {
    released_unseen_ = 0;
    std::lock_guard<zovix::AdaptiveLock> lock(mutex_);
    Offer();
  }
}

void WalkAhead::KeepSpare(zovix::Transcript& transcript) {
  const int64_t bytes = transcript.bytes();
  // The entries still in flight besides the one released, at what an
  // entry holds on average, are what the budget holds already.
  const int64_t average = HeldPerEntry();
  const int64_t others = static_cast<int64_t>(in_flight_) - 1;
  std::lock_guard<zovix::AdaptiveLock> lock(spare_lock_);
  if (spares_.size() < static_cast<size_t>(threads_) &&
      others * average + spare_bytes_ + bytes <= kBudgetBytes) {
    transcript.Clear();
    spares_.emplace_back().Swap(transcript);
    spare_bytes_ += bytes;
    ++spare_count_;
  } else {
    transcript.Free();
  }
}

void WalkAhead::TakeSpare(zovix::Transcript& transcript) {
  std::lock_guard<zovix::AdaptiveLock> lock(spare_lock_);
  if (spares_.empty()) return;
  transcript.Swap(spares_.back());
  spares_.pop_back();
  spare_bytes_ -= transcript.bytes();
  --spare_count_;
}

void WalkAhead::Enter(FolderAhead* listed) {
  listed->fd = -1;  // the walk's now, closed when it leaves the level
  listed->walked = true;
  folders_ahead_.fetch_sub(1);
  listed_bytes_ -= std::exchange(listed->listed_bytes, 0);
}

const EntryNames& WalkAhead::Names(const FolderAhead* folder) const { return folder->names; }

void WalkAhead::Drop(FolderAhead* listed) {
  std::unique_lock<zovix::AdaptiveLock> lock(mutex_);
  Cancel(lock, listed);
}

void WalkAhead::Finish(FolderAhead* folder) {
  Publish();
  // Forgotten a batch at a time, so that the walk meets the lock once for
  // many folders. Every entry is released, so none is being worked on and
  // the folder is no longer scheduled (all its entries were claimed): a
  // worker still going through a run of it only passes entries by. The
  // recording memory its slots keep is given back now, and a folder of many
  // names is forgotten at once with the batch before it: a batch of large
  // folders would hold much.
  for (size_t i = 0; i < folder->slot_count; ++i) {
    EntryAhead& slot = folder->slots[i];
    slot.prepared.transcript.Free();
    kept_bytes_ -= std::exchange(slot.kept, 0);
  }
  finished_.push_back(folder);
  if (finished_.size() >= kFinishedAtOnce || folder->names.bytes() > kLargeListingBytes) {
    ForgetFinished();
  }
}

void WalkAhead::ForgetFinished() {
  std::lock_guard<zovix::AdaptiveLock> lock(mutex_);
  for (FolderAhead* folder : finished_) {
    folder->cancelled = true;
    Unschedule(folder);
    // The last worker out forgets a folder it is still going through.
    if (folder->inside == 0) {
      folders_.erase(folder->self);
    } else {
      folder->finished = true;
    }
  }
  finished_.clear();
}

bool WalkAhead::WoundDown() {
  if (short_of_descriptors_ && !wound_down_) WindDown();
  return wound_down_;
}

bool WalkAhead::WindDown() {
  if (wound_down_) return false;
  wound_down_ = true;
  std::unique_lock<zovix::AdaptiveLock> lock(mutex_);
  short_of_descriptors_ = true;  // nothing more is claimed or listed ahead
  ++changes_;
  // The entries being worked on finish (a run stops at its next entry),
  // so no worker holds a descriptor from now on.
  done_.wait(lock, [this] {
    return std::none_of(folders_.begin(), folders_.end(),
                        [](const FolderAhead& f) { return f.inside > 0; });
  });
  // Then every folder listed ahead below an entry the walk has not taken
  // is closed: the walk lists those folders itself, as without workers.
  for (bool again = true; again;) {
    again = false;
    for (FolderAhead& f : folders_) {
      for (size_t index = f.released; index < f.claim && !again; ++index) {
        EntryAhead& entry = f.Slot(index);
        if (entry.listed == nullptr) continue;
        Cancel(lock, std::exchange(entry.listed, nullptr));
        again = true;  // Cancel forgets folders: the list is walked afresh
      }
      if (again) break;
    }
  }
  return true;
}

void WalkAhead::Cancel(std::unique_lock<zovix::AdaptiveLock>& lock, FolderAhead* folder) {
  folder->cancelled = true;
  Unschedule(folder);
  done_.wait(lock, [folder] { return folder->inside == 0; });
  // The entries claimed and not released: every one has finished or was
  // passed by.
  for (size_t index = folder->released; index < folder->claim; ++index) {
    EntryAhead& entry = folder->Slot(index);
    const uint64_t word = entry.word.load();
    if (word == Word(index, State::kFree)) continue;
    if (entry.listed != nullptr) Cancel(lock, std::exchange(entry.listed, nullptr));
    held_bytes_ -= entry.bytes;
    in_flight_ -= 1;
  }
  if (folder->fd >= 0) {
    folders_host_->DropFolderAhead(folder->fd);
    folders_ahead_.fetch_sub(1);
  }
  listed_bytes_ -= folder->listed_bytes;
  folders_.erase(folder->self);
  Offer();
}

}  // namespace trawl
