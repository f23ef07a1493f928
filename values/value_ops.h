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
// when the position lies beyond the end. a, v, s below 1 (except the 0 that
// means "whole") give "". Returns a view into x.
std::string_view Extract(std::string_view x, int64_t a, int64_t v = 0,
                         int64_t s = 0);

// x with the addressed element replaced by y. v == 0 addresses the whole
// attribute, s == 0 the whole value. Marks are added as needed so that the
// position exists. A position of -1 at the deepest addressed level appends a
// new element after the last one at that level; appending to an empty
// container gives y alone, without a leading mark. Appending at level 1 is
// amortised constant time.
void StoreAt(DynArray& x, int64_t a, int64_t v, int64_t s, std::string_view y);

// x without attribute a and its delimiter; deleting the only attribute gives
// "". A position outside 1..CountFields(x, AM) leaves x unchanged.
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
// joined by d again; count defaults to 1. Returns a view into x.
std::string_view FieldRange(std::string_view x, char d, int64_t start,
                            int64_t count = 1);

// x with every occurrence of from replaced by to. from must not be "".
void SwapText(DynArray& x, std::string_view from, std::string_view to);

// Whether some attribute of x equals y as text.
bool LocateAttr(std::string_view y, std::string_view x);

// The attributes of x rearranged into ascending byte order, joined by AM.
void SortAttrs(DynArray& x);

// The bytes of x from position start (1-based) for length bytes, cut at the
// end of x; "" when length <= 0 or start lies beyond the end. A start below
// 1 counts from 1. Returns a view into x.
std::string_view Substr(std::string_view x, int64_t start, int64_t length);

// Number of bytes of x.
inline int64_t Length(std::string_view x) {
  return static_cast<int64_t>(x.size());
}

// n space characters; "" when n <= 0.
DynArray Spaces(int64_t n);

// The texts one after the other.
DynArray Concat(std::initializer_list<std::string_view> parts);

// --- Formatting ----------------------------------------------------------

// Formatting by mask. Masks: "R%6" and "R%4" (the number right-justified and
// zero-filled to that width; a number with more digits keeps every digit),
// "MCP." (every non-printable byte becomes "."). An unknown mask gives x
// unchanged.
DynArray FormatMask(std::string_view x, std::string_view mask);

// Output conversion by code. Codes: "MCU" (ASCII a-z to upper case, every
// other byte unchanged), "MCPU" (every non-printable byte replaced by a
// printable substitute: AM "^", VM "]", SVM "\", others "."). One byte in,
// one byte out for every code. An unknown code gives x unchanged.
DynArray Convert(std::string_view x, std::string_view code);

// In-place forms for hot paths: same results as Convert(x, "MCU") and
// Convert(x, "MCPU"), same length.
void UpperCaseInPlace(char* data, std::size_t size);
void PrintableInPlace(char* data, std::size_t size);

// --- Numbers, comparison, truth -------------------------------------------

// Whether x is a number: optional leading "-", decimal digits, at most one
// decimal point followed by digits. "" is not a number.
bool IsNumeric(std::string_view x);

// The integer value of x when x is numeric and fits in 64 bits (the part
// after a decimal point is dropped); nullopt otherwise.
std::optional<int64_t> ToInteger(std::string_view x);

// The canonical text of n: no leading zeros, no plus sign.
DynArray FromInteger(int64_t n);

// Equality: as numbers when both are numeric, otherwise as texts byte by
// byte. "000000" equals "0"; "" equals only "".
bool Equals(std::string_view a, std::string_view b);

// Truth: numeric and not zero.
bool IsTrue(std::string_view x);

}  // namespace zovix

#endif  // ZOVIX_VALUES_VALUE_OPS_H_
