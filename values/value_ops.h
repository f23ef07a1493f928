// The operations on DynArray values, under the names the command uses.
//
// Every operation is linear in the bytes it touches; none copies a whole
// value when a view will do. Positions and counts are signed 64-bit integers;
// positions are 1-based. None of these functions ever fails: out-of-range
// positions give "" or leave the value unchanged, as each contract says.
#ifndef ZOVIX_VALUES_VALUE_OPS_H_
#define ZOVIX_VALUES_VALUE_OPS_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "values/dyn_array.h"

namespace zovix {

// --- Structure -----------------------------------------------------------

// The addressed attribute (v == 0), value (s == 0) or sub-value of x; ""
// when the position lies beyond the end. a below 1, and v or s below 0,
// give "" (v == 0 and s == 0 mean "whole"; with v == 0, s is not looked
// at). Returns a view into x, valid while x is unchanged.
std::string_view Extract(std::string_view x, int64_t a, int64_t v = 0, int64_t s = 0);

// x with the addressed element replaced by y. v == 0 addresses the whole
// attribute, s == 0 the whole value. Marks are added as needed so that the
// position exists. A position of -1 at the deepest addressed level appends a
// new element after the last one at that level; appending to an empty
// container gives y alone, without a leading mark. Any negative position
// appends as -1 does; a == 0 leaves x unchanged. Appending at level 1 is
// amortised constant time. y may be a view into x.
void StoreAt(DynArray& x, int64_t a, int64_t v, int64_t s, std::string_view y);

// x without attribute a and its delimiter; deleting the only attribute gives
// "". A position outside 1..CountFields(x, AM) leaves x unchanged.
// (For the common "drop the first attribute" of a view, no copy is needed:
// FieldRange(x, AM, 2, INT64_MAX) is x without attribute 1 and its AM.)
void DeleteAt(DynArray& x, int64_t a);

// Number of fields of x separated by the one-byte delimiter d: 0 when x is
// "", otherwise the number of d bytes plus one. memchr-speed.
int64_t CountFields(std::string_view x, char d);

// Number of occurrences of the byte d in x. memchr-speed.
int64_t CountByte(std::string_view x, char d);

// 1-based byte position of the first occurrence of t in x; 0 when there is
// none or t is "". memmem-speed.
int64_t IndexOf(std::string_view x, std::string_view t);

// The count consecutive fields of x (delimiter d) beginning at field start,
// joined by d again; count defaults to 1; "" when x has fewer than start
// fields. start and count below 1 count as 1. Returns a view into x.
std::string_view FieldRange(std::string_view x, char d, int64_t start, int64_t count = 1);

// x with every occurrence of from replaced by to, taken from left to right
// without overlaps. An empty from leaves x unchanged. from and to may be
// views into x.
void SwapText(DynArray& x, std::string_view from, std::string_view to);

// Whether some attribute of x equals y as text, byte for byte. "" has no
// attributes, so nothing is found in it.
bool LocateAttr(std::string_view y, std::string_view x);

// The attributes of x rearranged into ascending byte order (bytes compared
// as unsigned values, a prefix before its extensions), joined by AM.
void SortAttrs(DynArray& x);

// The bytes of x from position start (1-based) for length bytes, cut at the
// end of x; "" when length <= 0 or start lies beyond the end. A start below
// 1 counts from 1. Returns a view into x.
std::string_view Substr(std::string_view x, int64_t start, int64_t length);

// Number of bytes of x.
inline int64_t Length(std::string_view x) { return static_cast<int64_t>(x.size()); }

// n space characters; "" when n <= 0.
DynArray Spaces(int64_t n);

// The texts one after the other.
DynArray Concat(std::initializer_list<std::string_view> parts);

// --- Formatting ----------------------------------------------------------

// Formatting by mask. Masks (docs/value-codes.md):
//   "R%n" / "L%n": the text right- / left-justified in n columns, filled with
//     "0" ("R%6" of 2 is "000002"); "#" instead of "%" fills with spaces, "*"
//     with stars. A text of n bytes or more is shown whole, never cut.
//   "MCP.": every non-printable byte becomes "." (see format.cc for which
//     bytes are printable); the length never changes.
// An unknown mask gives x unchanged.
DynArray FormatMask(std::string_view x, std::string_view mask);

// Output conversion by code. Codes: "MCU" (ASCII a-z to upper case, every
// other byte unchanged), "MCPU" (every non-printable byte replaced by a
// printable substitute: AM "^", VM "]", SVM "\", others "."). One byte in,
// one byte out for every code. An unknown code gives x unchanged.
DynArray Convert(std::string_view x, std::string_view code);

// In-place forms for hot paths: same results as Convert(x, "MCU"),
// Convert(x, "MCPU") and FormatMask(x, "MCP."), same length.
void UpperCaseInPlace(char* data, std::size_t size);
// "MCU" of size bytes at in, written to out (which may be in itself): a
// copy and the conversion in one pass.
void UpperCaseCopy(const char* in, char* out, std::size_t size);
void PrintableInPlace(char* data, std::size_t size);
void DotUnprintableInPlace(char* data, std::size_t size);

// A text file's bytes as a record: every line feed becomes an attribute
// mark, in place, in one pass (32 bytes at a time where the processor has
// AVX2); nothing else changes.
void LineFeedsToMarks(char* data, std::size_t size);

// A plain file's bytes as a record whose lines end only at its line feeds:
// every line feed becomes an attribute mark and every attribute mark a line
// feed, in place, in one pass. A mark byte in the file is then text of its
// line (no string holds a mark, and the report shows both bytes as one
// substitute); the swap undone gives the file's bytes back.
void SwapLineFeedsAndMarks(char* data, std::size_t size);

// --- Numbers, comparison, truth -------------------------------------------

// Whether x is a number: optional leading "-", decimal digits, at most one
// decimal point followed by at least one digit, at least one digit in all.
// "" is not a number (so "0" never equals "").
bool IsNumeric(std::string_view x);

// The integer value of x when x is numeric and fits in 64 bits (the part
// after a decimal point is dropped); nullopt otherwise.
std::optional<int64_t> ToInteger(std::string_view x);

// The canonical text of n: no leading zeros, no plus sign.
DynArray FromInteger(int64_t n);

// Equality: as numbers when both are numeric (exactly, at any length),
// otherwise as texts byte by byte. "000000" equals "0"; "" equals only "".
bool Equals(std::string_view a, std::string_view b);

// Order: -1, 0 or 1; as numbers when both are numeric, otherwise as texts
// in byte order.
int CompareNumbers(std::string_view a, std::string_view b);

// a <= b under the same rule as CompareNumbers.
bool LessOrEqual(std::string_view a, std::string_view b);

// Truth: numeric and not zero.
bool IsTrue(std::string_view x);

// Integer arithmetic, giving canonical numbers. Each operand counts as its
// integer part (ToInteger; a non-numeric text or one beyond 64 bits as 0);
// results beyond the 64-bit range stay at its ends.
DynArray Add(std::string_view a, std::string_view b);
DynArray Subtract(std::string_view a, std::string_view b);
DynArray Negate(std::string_view a);
DynArray Increment(std::string_view a);
DynArray Decrement(std::string_view a);

}  // namespace zovix

#endif  // ZOVIX_VALUES_VALUE_OPS_H_
