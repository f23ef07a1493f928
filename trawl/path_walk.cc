// Path mode: the walk over the command-line paths and, under flag S, the
// directories below them, depth first and in listing order.
//
// dir_stack holds the open levels (trawl/dir_level.h). WalkLevel walks the
// top level and calls itself, through the nesting count, for each
// directory it descends into, so every open level holds one pending
// activation. A level reads its names by index: the walk stays linear in
// the number of entries however many sub-directories a level has.
//
// A command word holding a mark byte comes in its marked form
// (host/host.h) and gets one error line naming it; the host's
// listings leave out names that hold a mark byte, with a line of their own.
// No path that holds one is ever split into made-up paths.
#include <cstdlib>
#include <string_view>
#include <utility>

#include "trawl/classify/classify_path.h"
#include "trawl/command.h"
#include "trawl/search_targets.h"
#include "trawl/walk_ahead.h"

namespace trawl {
namespace {

// The largest hashed file a worker searches whole when it meets one in a
// walk; a larger one is the walk's, which may search it in pieces over
// every thread. At the usual load a file of 1 MiB has about 180 groups,
// fewer than one piece holds (host/files/record_pieces.h), so the pieces
// would not share its search out anyway; a lone file of 2 MiB or more is
// searched sooner in pieces than by one worker while the walk waits for it
// (docs/benchmarks/hashed.md).
constexpr int64_t kHashedFileBytesAhead = int64_t{1} << 20;

// The levels whose folders stay open at once, the innermost: the folder of
// a level further out is let go, and opened again when the walk comes back
// to it, so that the depth of a tree is not bounded by the descriptors the
// process may hold (a chain 505 folders deep under a limit of 30). Only a
// walk without work ahead lets folders go: the workers resolve paths from
// the folders of every level they work in, and they run only where the
// descriptor limit holds every level the nesting limit allows.
constexpr size_t kOpenLevels = 16;

// The longest path the system opens whole (PATH_MAX, 4,096 bytes with its
// terminating zero). A let-go folder with a longer path is opened from its
// parent's folder.
constexpr size_t kLongestWholePath = 4095;

}  // namespace

void Command::WalkPaths() {
  SearchState& s = state_;
  if (zovix::WorkPool* pool = host_.Workers()) {
    walk_ahead_ = std::make_unique<WalkAhead>(host_, *pool, *this);
  }
  s.dir_stack.clear();
  DirLevel& words_level = s.dir_stack.emplace_back();
  // One entry per command word, in command-line order.
  const std::string_view all = words().view();
  for (size_t begin = 0; !all.empty();) {
    const size_t end = all.find(zovix::kAttributeMark, begin);
    if (end == std::string_view::npos) {
      words_level.entry_names.Add(all.substr(begin));
      break;
    }
    words_level.entry_names.Add(all.substr(begin, end - begin));
    begin = end + 1;
  }

  CallCounted(&Command::WalkLevel);
  host_.StopRun();
  std::abort();  // the host never returns from an ending service
}

void Command::WalkLevel() {
  SearchState& s = state_;
  // This level's place in dir_stack. A descent grows the stack and may move
  // it, so the level is looked up again after each one, never held.
  const size_t level = s.dir_stack.size() - 1;
  const bool descend = flags_.subdirectories;
  // Workers take the level's entries ahead of the walk; every entry is
  // still handled here, in order, from what they recorded. A folder listed
  // ahead was being worked on already; one the walk listed itself joins
  // the work now, placed after the entry it was met as.
  FolderAhead* folder = nullptr;
  if (walk_ahead_) {
    folder = std::exchange(entered_folder_, nullptr);
    if (folder == nullptr && level == 0) {
      folder = walk_ahead_->StartWords(s.dir_stack[level], s.pending_activations);
    } else if (folder == nullptr) {
      const DirLevel& above = s.dir_stack[level - 1];
      folder = walk_ahead_->StartListed(acting_folder_, above.entry_index - 1, s.dir_stack[level],
                                        s.pending_activations);
    }
  }

  while (!s.dir_stack[level].AtEnd()) {
    DirLevel& here = s.dir_stack[level];
    const size_t index = here.entry_index;
    s.key.assign(here.entry_names[index]);
    ++here.entry_index;
    FormLocation(here.dir_prefix);
    acting_folder_ = folder;

    if (folder != nullptr) {
      if (PreparedEntry* prepared = walk_ahead_->Take(folder, index)) {
        prepared->transcript.Replay(host_, s.heading_shown);
        AddTally(prepared->tally);
        if (prepared->heading_claimed) s.heading_shown = true;
        s.path_type = prepared->path_type;
        const bool done = prepared->done;
        if (!done) listed_ahead_ = walk_ahead_->ListedAhead(folder);
        walk_ahead_->Release(folder);
        if (done) continue;
        // A directory to descend into or a hashed file: the walk's own.
        ActOnEntry(descend);
        if (listed_ahead_ != nullptr) walk_ahead_->Drop(std::exchange(listed_ahead_, nullptr));
        continue;
      }
      walk_ahead_->Release(folder);  // no worker came to it: done here as without workers
    }

    if (RefuseMarkedWord()) continue;
    ClassifyEntry();
    ActOnEntry(descend);
  }
  // The workers are done with the level's entries before its folder goes.
  if (folder != nullptr) walk_ahead_->Finish(folder);
  LeaveLevel();
}

void Command::LeaveLevel() {
  SearchState& s = state_;
  if (s.dir_stack.back().dir_file != 0) host_.CloseFile(s.dir_stack.back().dir_file);
  s.dir_stack.pop_back();
}

bool Command::VisitAhead(std::string_view dir_prefix, std::string_view name,
                         int pending_activations, PathType& path_type, bool& heading_claimed,
                         std::string* location) {
  SearchState& s = state_;
  s.pending_activations = pending_activations;
  // Claimed or not by the walk, the heading is claimed afresh by each
  // entry's work: the walk plays the claim only when it is the first.
  s.heading_shown = false;
  s.key.assign(name);
  FormLocation(dir_prefix);
  bool done = true;
  // A hashed file searched here is closed however its search ends: the
  // worker's host is used for the next entry.
  struct CloseDataFile {
    Command& command;
    ~CloseDataFile() {
      SearchState& cs = command.state_;
      if (cs.data_file != 0) command.host_.CloseFile(cs.data_file);
      cs.data_file = 0;
    }
  } close_data_file{*this};
  try {
    if (RefuseMarkedWord()) return true;
    ClassifyEntry();
    done = s.path_type != PathType::kHashedFile &&
           !(s.path_type == PathType::kDirectory && flags_.subdirectories);
    if (done) {
      ActOnEntry(false);
    } else if (s.path_type == PathType::kHashedFile && SmallHashedFile()) {
      // Its records in key order, one after the other on this thread, as
      // the walk would search them: the worker's host has no workers to
      // split them over.
      done = true;
      SearchHashedFileInWalk();
    } else {
      location->assign(s.location.view());
    }
  } catch (const zovix::WorkerEnding&) {
    // The ending is recorded; the walk meets it when it plays the entry.
  }
  path_type = s.path_type;
  heading_claimed = s.heading_shown;
  return done;
}

void Command::ClassifyEntry() {
  SearchState& s = state_;
  const bool keep_line_feeds = KeepsLineFeeds();
  s.path_type = ClassifyPath(host_, s.location, s.record, flags_.keys_only, keep_line_feeds,
                             WatchForLoad(), s.size_limit);
  s.record_unmarked = keep_line_feeds && s.path_type == PathType::kPlainFile;
  loaded_bytes_ += static_cast<int64_t>(s.record.size());
}

bool Command::SmallHashedFile() {
  // The size decides only where the search runs: a file that grows or is
  // replaced after this status is searched as what its open finds.
  zovix::PathInfo info;
  return host_.PathStatus(state_.location, info) == 0 && info.size <= kHashedFileBytesAhead;
}

bool Command::RefuseMarkedWord() {
  SearchState& s = state_;
  if (!zovix::IsMarkedWord(s.key.view())) return false;
  WriteErrorLine(host_, "Error: Unable to access file '", zovix::TypedWord(s.key.view()),
                 "': its name holds a mark byte");
  return true;
}

void Command::FormLocation(std::string_view dir_prefix) {
  SearchState& s = state_;
  if (!dir_prefix.empty()) {
    s.location.assign(dir_prefix);
    s.location.push_back('/');
    s.location.append(s.key.view());
  } else {
    s.location.assign(s.key.view());
  }
}

void Command::ActOnEntry(bool descend) {
  SearchState& s = state_;
  switch (s.path_type) {
    case PathType::kNoAccess:
      WriteErrorLine(host_, "Error: Unable to access file '", s.location, "'");
      break;
    case PathType::kUnknownType:
      WriteErrorLine(host_, "Error: Unknown file type for file '", s.location, "'");
      break;
    case PathType::kDirectory:
      s.record.clear();
      s.key.assign(s.location.view());
      CallCounted(&Command::SearchEntry);
      // A directory that cannot be opened gets its lines and the walk goes
      // on with the next entry: the rest of its level is still searched.
      if (descend) DescendInto();
      break;
    case PathType::kLinkedDirectory:
      // Searched by its path, never descended: a link cannot lead the walk
      // round a loop.
      s.record.clear();
      s.key.assign(s.location.view());
      CallCounted(&Command::SearchEntry);
      break;
    case PathType::kSpecialFile:
      WriteErrorLine(host_, "Error: Unable to perform search on special file '", s.location, "'");
      break;
    case PathType::kHashedFile:
      SearchHashedFileInWalk();
      break;
    case PathType::kPlainFile:
      SearchPlainFileInWalk();
      break;
    case PathType::kTooLarge:
      WriteTooLargeLine(host_, s.location, s.size_limit);
      break;
  }
}

// Called with location naming a directory met in the top level. Every name
// is read before the first is classified; the new level is walked and has
// left the stack again on return. A directory that cannot be opened gets
// the host's report of the reason and the walk's own line.
void Command::DescendInto() {
  SearchState& s = state_;
  // The directory as listed ahead by a worker, if it was.
  FolderAhead* listed = std::exchange(listed_ahead_, nullptr);
  zovix::FileHandle dir_file = 0;
  if (host_.OpenFile("", s.location, dir_file) == zovix::kOutcomeFailed) {
    if (listed != nullptr) walk_ahead_->Drop(listed);
    host_.ReportOsError(s.location);
    WriteErrorLine(host_, "Error: Unable to OPEN file '", s.location, "'");
    return;
  }
  DirLevel& level = s.dir_stack.emplace_back();
  level.dir_prefix.assign(s.location.view());
  level.dir_file = dir_file;
  // The open took over the folder the worker listed, so its listing is
  // this folder's. Otherwise the folder is listed here.
  if (listed != nullptr) {
    walk_ahead_->Enter(listed);
    level.entry_names = walk_ahead_->Names(listed);
    entered_folder_ = listed;
  } else {
    const zovix::ListHandle dir_list = host_.SelectFile(dir_file);
    while (host_.ReadNext(dir_list, s.key) != 0) level.entry_names.Add(s.key.view());
  }

  if (walk_ahead_ == nullptr) LetGoOfAnOuterFolder();
  CallCounted(&Command::WalkLevel);
  TakeBackFolder();
}

void Command::LetGoOfAnOuterFolder() {
  SearchState& s = state_;
  size_t open = 0;
  for (const DirLevel& level : s.dir_stack) open += level.dir_file != 0 ? 1 : 0;
  if (open <= kOpenLevels) return;
  for (DirLevel& level : s.dir_stack) {
    if (level.dir_file == 0) continue;
    // The outermost open folder goes, if the host can say which folder it
    // is; one it cannot stays open.
    zovix::PathInfo info;
    if (host_.HeldFolderStatus(level.dir_prefix, info) != 0) return;
    host_.CloseFile(level.dir_file);
    level.dir_file = 0;
    level.let_go = true;
    level.device = info.device;
    level.inode = info.inode;
    return;
  }
}

// Called on the level the walk comes back to from a descent. Its folder,
// let go meanwhile, is opened by its path again (the folders above it may
// be let go too) and kept only if it is the folder that was let go: one
// that cannot be opened, or another in its place, ends the level with the
// reason and a line, as a folder that cannot be opened for descent does.
void Command::TakeBackFolder() {
  SearchState& s = state_;
  DirLevel& level = s.dir_stack.back();
  if (!level.let_go || level.AtEnd()) return;
  level.let_go = false;
  zovix::FileHandle dir_file = 0;
  switch (OpenLetGoFolder(s.dir_stack.size() - 1, dir_file)) {
    case TakenBack::kOpened:
      level.dir_file = dir_file;
      return;
    case TakenBack::kFailed:
      host_.ReportOsError(level.dir_prefix);
      WriteErrorLine(host_, "Error: Unable to OPEN file '", level.dir_prefix, "'");
      break;
    case TakenBack::kReplaced:
      WriteErrorLine(host_, "Error: Folder '", level.dir_prefix,
                     "' was replaced while it was walked; the rest of it is not searched");
      break;
  }
  level.entry_index = level.entry_names.size();
}

// A path the system takes whole is opened as it is. A longer one is opened
// by its last name from the parent's folder, which the host holds, and
// which is taken back for the while (and let go again after) if it was let
// go too, so that every folder on the way is checked as well.
Command::TakenBack Command::OpenLetGoFolder(size_t at, zovix::FileHandle& dir_file) {
  SearchState& s = state_;
  const DirLevel& level = s.dir_stack[at];
  zovix::FileHandle parent_file = 0;
  if (level.dir_prefix.size() > kLongestWholePath && at > 1) {
    const DirLevel& parent = s.dir_stack[at - 1];
    if (parent.dir_file == 0) {
      const TakenBack parent_taken = OpenLetGoFolder(at - 1, parent_file);
      if (parent_taken != TakenBack::kOpened) return parent_taken;
    }
  }
  TakenBack taken = TakenBack::kOpened;
  zovix::PathInfo info;
  if (host_.OpenFile("", level.dir_prefix, dir_file) == zovix::kOutcomeFailed) {
    taken = TakenBack::kFailed;
  } else if (host_.HeldFolderStatus(level.dir_prefix, info) != 0 || info.device != level.device ||
             info.inode != level.inode) {
    host_.CloseFile(dir_file);
    dir_file = 0;
    taken = TakenBack::kReplaced;
  }
  if (parent_file != 0) host_.CloseFile(parent_file);
  return taken;
}

void Command::SearchHashedFileInWalk() {
  SearchState& s = state_;
  const int outcome = host_.OpenFile("", s.location, s.data_file);
  if (outcome == zovix::kOutcomeFailed) {
    WriteErrorLine(host_, "Error: Unable to OPEN file '", s.location, "'");
    return;
  }
  if (outcome == zovix::kOutcomeOk) {
    s.key_list = host_.SelectFile(s.data_file);
    // location keeps the file's path: every record is reported under it.
    SearchKeyList(*this);
  }
  // Done with: a walk over many hashed files keeps none of them.
  host_.CloseFile(s.data_file);
  s.data_file = 0;
}

void Command::SearchPlainFileInWalk() {
  SearchState& s = state_;
  // The last "/"-separated field is the key, the fields before it the
  // location; a path without "/" lies in ".".
  const size_t slash = s.location.view().rfind('/');
  s.location_dot = slash == std::string_view::npos;
  if (slash == std::string_view::npos) {
    s.key.assign(s.location.view());
    s.location.assign(".");
  } else {
    s.key.assign(s.location.view().substr(slash + 1));
    s.location.resize(slash);
  }
  CallCounted(&Command::SearchEntry);
  s.record_unmarked = false;
  ReclaimRecordBuffer();
}

}  // namespace trawl
