// Path mode: the walk over the command-line paths and, under flag S, the
// directories below them, depth first and in listing order.
//
// dir_stack holds one attribute per open level with four values: the
// directory's path, the number of entries, the entry to take next and the
// entry names as sub-values. walk_levels_ remembers where each level's
// values lie inside dir_stack, so a level that resumes after a sub-level
// reloads its number values in place and goes on reading its names from a
// byte cursor, instead of copying or re-splitting them: the walk stays
// linear in the number of entries however many sub-directories a level has.
// The third value is written zero-filled to a width that fits any value it
// can take, so saving it never moves the names after it. entry_names holds
// a level's names while they are gathered; once stored, the level reads
// them from dir_stack.
//
// The command-line level takes its names from words, where each word is a
// whole attribute, so a word holding a value or sub-value mark byte is
// still walked as one path. Deeper levels take the names as the host lists
// them; the host leaves out names that hold a mark byte.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "trawl/classify/classify_path.h"
#include "trawl/command.h"
#include "trawl/search_targets.h"

namespace trawl {
namespace {

using zovix::kAttributeMark;
using zovix::kSubValueMark;
using zovix::kValueMark;

// Number of decimal digits of n >= 0.
size_t DecimalWidth(int64_t n) {
  size_t width = 1;
  while (n >= 10) {
    n /= 10;
    ++width;
  }
  return width;
}

// Writes n zero-filled to exactly width digits at out; width must fit n.
void WriteFixed(char* out, size_t width, int64_t n) {
  for (size_t i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
}

int64_t ReadNumber(std::string_view bytes, size_t from, size_t to) {
  int64_t n = 0;
  std::from_chars(bytes.data() + from, bytes.data() + to, n);
  return n;
}

// The next name of a level, from cursor up to the next separator (or end);
// cursor moves past the separator.
std::string_view NextName(std::string_view names, char separator, size_t& cursor) {
  if (cursor >= names.size()) {
    cursor = names.size() + 1;
    return {};
  }
  size_t stop = names.find(separator, cursor);
  if (stop == std::string_view::npos) stop = names.size();
  std::string_view name = names.substr(cursor, stop - cursor);
  cursor = stop + 1;
  return name;
}

}  // namespace

void Command::WalkPaths() {
  SearchState& s = state_;
  s.depth = 1;
  s.dir_stack.clear();
  walk_levels_.assign(2, WalkLevelSpan{});

  // Level 1: no directory path, one entry per command word, in command-line
  // order.
  s.dir_prefix.clear();
  const std::string_view names = words().view();
  const int64_t count =
      names.empty() ? 0 : static_cast<int64_t>(std::count(names.begin(), names.end(),
                                                          kAttributeMark)) + 1;
  s.entry_names.assign(names);
  std::replace(s.entry_names.data(), s.entry_names.data() + s.entry_names.size(),
               kAttributeMark, kSubValueMark);
  StoreWalkLevel(count);

  CallCounted(&Command::WalkLevel);
  host_.StopRun();
  std::abort();  // the host never returns from an ending service
}

// Appends the level numbered depth to dir_stack: dir_prefix as value 1,
// count, next entry 1, and entry_names. Ended deeper levels are dropped
// first; nothing reads them again.
void Command::StoreWalkLevel(int64_t count) {
  SearchState& s = state_;
  const size_t level = static_cast<size_t>(s.depth);
  if (walk_levels_.size() <= level) walk_levels_.resize(level + 1);
  zovix::ByteString& stack = s.dir_stack.bytes();
  if (level > 1) {
    stack.resize(walk_levels_[level - 1].end);
    stack.push_back(kAttributeMark);
  } else {
    stack.clear();
  }

  WalkLevelSpan& span = walk_levels_[level];
  span.begin = stack.size();
  stack.append(s.dir_prefix.data(), s.dir_prefix.size());
  span.prefix_end = stack.size();
  stack.push_back(kValueMark);

  char digits[24];
  auto [count_end, ec] = std::to_chars(digits, digits + sizeof digits, count);
  (void)ec;
  span.count_at = stack.size();
  stack.append(digits, static_cast<size_t>(count_end - digits));
  stack.push_back(kValueMark);

  // The next entry runs from 1 to count + 1.
  span.index_width = DecimalWidth(count + 1);
  span.index_at = stack.size();
  stack.append(span.index_width, '0');
  WriteFixed(stack.data() + span.index_at, span.index_width, 1);
  stack.push_back(kValueMark);

  span.names_at = stack.size();
  stack.append(s.entry_names.data(), s.entry_names.size());
  span.end = stack.size();
}

void Command::WalkLevel() {
  SearchState& s = state_;
  const size_t level = static_cast<size_t>(s.depth);
  const WalkLevelSpan span = walk_levels_[level];
  // The command-line level reads whole words (see the top of this file).
  const bool from_words = level == 1;
  const char separator = from_words ? kAttributeMark : kSubValueMark;
  const int no_load = Flag('K') ? 1 : 0;
  const bool descend = Flag('S');

  auto load = [&] {
    const std::string_view stack = s.dir_stack.view();
    s.dir_prefix.assign(stack.substr(span.begin, span.prefix_end - span.begin));
    s.entry_count = ReadNumber(stack, span.count_at, span.index_at - 1);
    s.entry_index = ReadNumber(stack, span.index_at, span.index_at + span.index_width);
  };
  load();
  size_t cursor = 0;

  while (s.entry_index <= s.entry_count) {
    // The names are re-viewed every time: a descent may have moved the
    // bytes of dir_stack, never the offsets of this level.
    const std::string_view names =
        from_words ? words().view()
                   : s.dir_stack.view().substr(span.names_at, span.end - span.names_at);
    s.key.assign(NextName(names, separator, cursor));
    ++s.entry_index;

    if (!s.dir_prefix.empty()) {
      s.location.assign(s.dir_prefix.view());
      s.location.push_back('/');
      s.location.append(s.key.view());
    } else {
      s.location.assign(s.key.view());
    }

    s.path_type = ClassifyPath(host_, s.location, s.record, no_load);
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
        if (descend) {
          DescendInto();
          if (descent_failed_) {
            // A directory that cannot be listed ends its level at once.
            descent_failed_ = false;
            --s.depth;
            return;
          }
          load();
        }
        break;
      case PathType::kLinkedDirectory:
        // Searched by its path, never descended: a link cannot lead the walk
        // round a loop.
        s.record.clear();
        s.key.assign(s.location.view());
        CallCounted(&Command::SearchEntry);
        break;
      case PathType::kSpecialFile:
        WriteErrorLine(host_, "Error: Unable to perform search on special file '",
                       s.location, "'");
        break;
      case PathType::kHashedFile:
        SearchHashedFileInWalk();
        break;
      case PathType::kPlainFile:
        SearchPlainFileInWalk();
        break;
      case PathType::kTooLarge:
        WriteErrorLine(host_, "Error: File '", s.location, "' exceeds search size limit");
        break;
    }
  }
  --s.depth;
}

// Called with location naming a directory of the level numbered depth and
// entry_index naming the entry after it. On return depth is the same again;
// descent_failed_ is set when the directory could not be opened.
void Command::DescendInto() {
  SearchState& s = state_;
  {
    const WalkLevelSpan& span = walk_levels_[static_cast<size_t>(s.depth)];
    WriteFixed(s.dir_stack.data() + span.index_at, span.index_width, s.entry_index);
  }
  ++s.depth;
  s.dir_prefix.assign(s.location.view());

  if (host_.OpenFile("", s.location, s.dir_file) == zovix::kOutcomeFailed) {
    WriteErrorLine(host_, "Error: Unable to OPEN file '", s.location, "'");
    --s.depth;
    descent_failed_ = true;
    return;
  }

  // Every name is read before the first is classified.
  s.dir_list = host_.SelectFile(s.dir_file);
  s.entry_names.clear();
  int64_t count = 0;
  while (host_.ReadNext(s.dir_list, s.key) != 0) {
    if (count > 0) s.entry_names.push_back(kSubValueMark);
    s.entry_names.append(s.key.view());
    ++count;
  }
  StoreWalkLevel(count);

  CallCounted(&Command::WalkLevel);
}

void Command::SearchHashedFileInWalk() {
  SearchState& s = state_;
  const int outcome = host_.OpenFile("", s.location, s.data_file);
  if (outcome == zovix::kOutcomeFailed) {
    WriteErrorLine(host_, "Error: Unable to OPEN file '", s.location, "'");
    return;
  }
  if (outcome != zovix::kOutcomeOk) return;
  s.key_list = host_.SelectFile(s.data_file);
  // location keeps the file's path: every record is reported under it.
  SearchKeyList(*this);
}

void Command::SearchPlainFileInWalk() {
  SearchState& s = state_;
  // The last "/"-separated field is the key, the fields before it the
  // location; a path without "/" lies in ".".
  const size_t slash = s.location.view().rfind('/');
  if (slash == std::string_view::npos) {
    s.key.assign(s.location.view());
    s.location.assign(".");
  } else {
    s.key.assign(s.location.view().substr(slash + 1));
    s.location.resize(slash);
  }
  CallCounted(&Command::SearchEntry);
}

}  // namespace trawl
