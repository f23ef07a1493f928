// SearchState: the one program-wide record of a trawl run.
//
// Created when the command starts with every text "", every number and flag
// 0 and every handle unset; every routine of the command reads and writes
// it. The host file and list handles are never closed by the command: the
// host releases them when the command ends.
#ifndef TRAWL_SEARCH_STATE_H_
#define TRAWL_SEARCH_STATE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host.h"
#include "trawl/classify/path_type.h"
#include "trawl/dir_level.h"
#include "values/dyn_array.h"

namespace trawl {

using zovix::DynArray;

// One line of a candidate's record that holds a search string: its 1-based
// number and the offset of its first byte in unfolded_record.
struct HitLine {
  int64_t number = 0;
  size_t start = 0;
};

struct SearchState {
  bool help_requested = false;               // option "?" is present
  DynArray strings;                          // the search strings, one per attribute
  int64_t string_count = 0;                  // the number of attributes of strings
  int64_t width = 0;                         // the report width: page width less one
  DynArray heading_text;                     // the page heading, with the host's heading codes
  bool heading_shown = false;                // the first output has claimed the heading
  PathType path_type = PathType::kNoAccess;  // the last classification
  DynArray location;                         // the file name or directory path shown with a key
  // A plain file's location "." was put for a path without "/": its path
  // as walked is the key alone.
  bool location_dot = false;
  DynArray key;  // the record key, a file's name or a directory's path
  // The candidate is standard input, named by its key alone: no location.
  bool standard_input = false;
  DynArray record;  // the content to search, one line per attribute
  // While record_lent is set, the content to search is lent_record, a record
  // the host lends where it lies, and record is not used.
  bool record_lent = false;
  std::string_view lent_record;
  // A plain file's content still holds its line feeds: no search string
  // holds a line feed or a mark, so the lines are marked only once the
  // content is known to hold a string.
  bool record_unmarked = false;
  zovix::FileHandle data_file = 0;  // the open database file whose keys are searched
  zovix::ListHandle key_list = 0;   // the keys being read
  // The open walk levels, the command-line level first; their number is
  // the depth, 1 for the command-line level and 0 once it has ended.
  std::vector<DirLevel> dir_stack;
  DynArray unfolded_record;  // the record as handed in, not case-folded
  bool key_hit = false;      // a search string occurs in the candidate's key
  // The candidate is a binary plain file: a NUL byte in its first block. Its
  // hit lines are reported as one line saying so.
  bool binary = false;
  std::vector<HitLine> hit_lines;  // the record's lines holding a string: rising, each once
  int64_t line_base = 0;           // lines dropped so far by the line scan of one string
  int pending_activations = 0;     // counted routine activations begun and not yet ended
  // The most bytes of a plain file that are searched, as the host's setting
  // gives it (zovix::kNoSizeLimit for none).
  int64_t size_limit = zovix::kDefaultSizeLimit;

  int64_t depth() const { return static_cast<int64_t>(dir_stack.size()); }
};

}  // namespace trawl

#endif  // TRAWL_SEARCH_STATE_H_
