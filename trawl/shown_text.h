// How the report and the list form show text: the byte conversions of each
// form, where a piece that fills a given number of terminal columns ends,
// and where a text may be cut.
//
// Every conversion here is one byte in, one byte out, so offsets into a
// shown text are offsets into the original. Pieces are cut between grapheme
// clusters, each taking the columns values/display_width.h gives it: one
// for most characters, two for a wide East Asian character, none for a
// combining mark, an emoji and its skin-tone modifier kept together. The
// text is what the report shows, printable ASCII and well-formed UTF-8; a
// byte of anything else counts as one character of one column. Nothing
// here prints or reads past the text.
#ifndef TRAWL_SHOWN_TEXT_H_
#define TRAWL_SHOWN_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "values/dyn_array.h"

namespace trawl {

// Each tab of data becomes one space, in place.
void TabsToSpaces(char* data, size_t size);

// Appends text as the paged report shows it: each tab as one space, every
// other byte as the "MCPU" conversion has it.
void AppendShown(zovix::DynArray& out, std::string_view text);

// Appends text as a raw line shows it: each tab kept, every other byte as
// the "MCP." mask has it.
void AppendRaw(zovix::DynArray& out, std::string_view text);

// The end of the piece of text that starts at `from` and fills at most
// `columns` columns: whole grapheme clusters only, so the characters of no
// width that follow a character are taken along. A piece holds at least one
// cluster, so one wider than `columns` still moves the text on. For ASCII text
// this is from + columns, or the text's end.
size_t PieceEnd(std::string_view text, size_t from, int64_t columns);

// The greatest offset at or before `at` (at most text.size()) that does not
// fall inside a well-formed UTF-8 sequence of text.
size_t CharacterBoundary(std::string_view text, size_t at);

// The line of record that begins at offset start: up to its attribute mark,
// or to the record's end.
std::string_view LineAt(std::string_view record, size_t start);

}  // namespace trawl

#endif  // TRAWL_SHOWN_TEXT_H_
