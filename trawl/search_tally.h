// SearchTally: what a search has gone through and found, counted for the
// summary of the output for programs.
//
// Each copy of the command that searches on a worker thread counts its own;
// the walk adds an entry's count when it plays the entry's recording, so
// the run's totals are those of the one-thread run whatever the thread
// count (work handed back and done again by the walk is counted once).
#ifndef TRAWL_SEARCH_TALLY_H_
#define TRAWL_SEARCH_TALLY_H_

#include <cstdint>

namespace trawl {

struct SearchTally {
  int64_t items_searched = 0;  // candidates handed to the match finder
  int64_t items_matched = 0;   // of them, those with at least one hit
  int64_t matched_lines = 0;   // match objects: hit lines, and keys that hold a string
  int64_t matches = 0;         // occurrences of a string in them
  int64_t bytes_searched = 0;  // bytes of the records searched (keys left out)

  SearchTally& operator+=(const SearchTally& other) {
    items_searched += other.items_searched;
    items_matched += other.items_matched;
    matched_lines += other.matched_lines;
    matches += other.matches;
    bytes_searched += other.bytes_searched;
    return *this;
  }
};

}  // namespace trawl

#endif  // TRAWL_SEARCH_TALLY_H_
