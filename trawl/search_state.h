// SearchState: the one program-wide record of a trawl run.
//
// Created when the command starts with every text "", every number and flag
// 0 and every handle unset; every routine of the command reads and writes
// it. The host file and list handles are never closed by the command: the
// host releases them when the command ends.
#ifndef TRAWL_SEARCH_STATE_H_
#define TRAWL_SEARCH_STATE_H_

#include <cstdint>

#include "host/host.h"
#include "trawl/classify/path_type.h"
#include "values/dyn_array.h"

namespace trawl {

using zovix::DynArray;

struct SearchState {
  int help_requested = 0;     // option "?" is present
  DynArray strings;           // the search strings, one per attribute
  int64_t string_count = 0;   // the number of attributes of strings
  int64_t width = 0;          // the report width: page width less one
  DynArray heading_text;      // the page heading, with the host's heading codes
  int heading_shown = 0;      // the first output has claimed the heading
  PathType path_type = PathType::kNoAccess;  // the last classification
  DynArray location;          // the file name or directory path shown with a key
  DynArray key;               // the record key, a file's name or a directory's path
  DynArray record;            // the content to search, one line per attribute
  zovix::FileHandle data_file = 0;  // the open database file whose keys are searched
  zovix::ListHandle key_list = 0;   // the keys being read
  zovix::FileHandle dir_file = 0;   // a directory opened for descent
  zovix::ListHandle dir_list = 0;   // the entry names of dir_file
  DynArray dir_stack;         // the walk levels, one attribute per level, four values each
  int64_t depth = 0;          // the walk level being walked; 1 is the command-line level
  DynArray dir_prefix;        // working copy of value 1 of the current level
  int64_t entry_count = 0;    // working copy of value 2 of the current level
  int64_t entry_index = 0;    // the current level's next entry
  DynArray entry_names;       // working copy of value 4 of the current level
  DynArray unfolded_record;   // the record as handed in, not case-folded
  DynArray hit_lines;         // the line tags of the candidate being searched
  int64_t line_base = 0;      // lines dropped so far by the line scan of one string
  int pending_activations = 0;  // counted routine activations begun and not yet ended
};

}  // namespace trawl

#endif  // TRAWL_SEARCH_STATE_H_
