// Grapheme clusters and the terminal columns they take, and the run of
// printable ASCII that needs neither.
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
#include <cstdint>
#include <cstring>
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

// The number of bytes from `from` on that are printable ASCII (0x20 to
// 0x7E), each one cluster of one column, except that the last byte before a
// byte of 0x80 or more is left out: a combining mark there may join it.
inline std::size_t PrintableAsciiRun(std::string_view text, std::size_t from);

// --- Implementation ---------------------------------------------------------

namespace display_width_internal {

// Bytes of a word, eight at a time.
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Non-zero when some byte of w is below 0x20 or above 0x7E (a byte past
// the first such one may be flagged as well).
constexpr std::uint64_t NotPrintable(std::uint64_t w) {
  const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
  const std::uint64_t above = ((w + kOnes * (0x7F - 0x7E)) | w) & kHighs;
  return below | above;
}
static_assert(NotPrintable(0x2020202020202020u) == 0 && NotPrintable(0x7E7E7E7E7E7E7E7Eu) == 0);
static_assert(NotPrintable(0x202020202020201Fu) != 0 && NotPrintable(0x7F20202020202020u) != 0);

}  // namespace display_width_internal

// Inline: every printed line of a paged terminal goes through it.
inline std::size_t PrintableAsciiRun(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = from;
  while (at + sizeof(std::uint64_t) <= size) {
    std::uint64_t w;
    std::memcpy(&w, bytes + at, sizeof w);
    if (display_width_internal::NotPrintable(w) != 0) break;
    at += sizeof w;
  }
  while (at < size && bytes[at] >= 0x20 && bytes[at] < 0x7F) ++at;
  // A byte that may start a sequence follows: its cluster may take the last
  // ASCII byte in.
  if (at < size && at > from && bytes[at] >= 0x80) --at;
  return at - from;
}

}  // namespace zovix

#endif  // ZOVIX_VALUES_DISPLAY_WIDTH_H_
