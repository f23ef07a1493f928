// Grapheme clusters and the terminal columns they take.
//
// A grapheme cluster is what a reader sees as one character: a letter and
// its combining marks, an emoji and its skin-tone modifier, a flag made of
// two regional indicators. Text that is cut for a screen is cut between
// clusters, so no piece ends inside one. A cluster takes the columns of its
// code points added up as utf8proc gives them: one for most, two for a wide
// East Asian character or an emoji, none for a combining mark. That is what
// a terminal that lays out code points one by one shows, and never less
// than a terminal that joins a cluster into one glyph shows.
//
// Pure functions over bytes; they never read past the text.
#ifndef ZOVIX_VALUES_DISPLAY_WIDTH_H_
#define ZOVIX_VALUES_DISPLAY_WIDTH_H_

#include <cstddef>
#include <string_view>

namespace zovix {

struct Cluster {
  std::size_t end = 0;  // offset just past the cluster
  int columns = 0;      // columns the cluster takes
};

// The grapheme cluster of text that starts at `at` (below text.size()).
// A control byte (below 0x20, or 0x7F) is a cluster of its own of no
// columns; a byte outside well-formed UTF-8 is one of its own of one
// column, as a terminal shows it as one replacement character.
Cluster NextCluster(std::string_view text, std::size_t at);

}  // namespace zovix

#endif  // ZOVIX_VALUES_DISPLAY_WIDTH_H_
