// Numbers, comparison and truth.
//
// A number is an optional "-", then decimal digits with at most one decimal
// point, the point followed by at least one digit, and at least one digit
// in all: 12, -3, 0.5, .5 and 000002 are numbers; "", "-", "5.", "+5",
// " 5" and "1e3" are not. The empty text is not a number, so it equals
// only itself: "0" and "" differ, and a word, string or key "0" is never
// taken for a missing one.
//
// Numbers compare exactly, as decimals of any length: leading zeros of the
// whole part, trailing zeros of the fraction and the sign of zero do not
// matter ("000000" equals "0" and "-0.0"). No conversion to binary is made,
// so a text of 30 digits compares as exactly as a short one.
#include <limits>

#include "values/value_ops.h"

namespace zovix {
namespace {

// A number split into its sign and its significant digits.
struct Decimal {
  bool negative = false;
  std::string_view whole;     // without leading zeros; "" for a zero whole part
  std::string_view fraction;  // without trailing zeros
  bool IsZero() const { return whole.empty() && fraction.empty(); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Parse(std::string_view x, Decimal& d) {
  std::size_t i = 0;
  d.negative = !x.empty() && x[0] == '-';
  if (d.negative) ++i;
  const std::size_t whole_begin = i;
  while (i < x.size() && IsDigit(x[i])) ++i;
  std::string_view whole = x.substr(whole_begin, i - whole_begin);
  std::string_view fraction;
  if (i < x.size() && x[i] == '.') {
    const std::size_t fraction_begin = ++i;
    while (i < x.size() && IsDigit(x[i])) ++i;
    fraction = x.substr(fraction_begin, i - fraction_begin);
    if (fraction.empty()) return false;  // "5." is not a number
  }
  if (i != x.size() || (whole.empty() && fraction.empty())) return false;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  d.whole = whole;
  d.fraction = fraction;
  if (d.IsZero()) d.negative = false;
  return true;
}

// Order of two magnitudes: -1, 0 or 1.
int CompareMagnitude(const Decimal& a, const Decimal& b) {
  if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
  if (const int c = a.whole.compare(b.whole); c != 0) return c < 0 ? -1 : 1;
  const int c = a.fraction.compare(b.fraction);  // digits after the point, left-aligned
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareDecimal(const Decimal& a, const Decimal& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int m = CompareMagnitude(a, b);
  return a.negative ? -m : m;
}

// The integer part of a numeric x or, for other texts, 0: the value the
// arithmetic below works on.
int64_t IntegerOrZero(std::string_view x) { return ToInteger(x).value_or(0); }

// a + b, held at the ends of the 64-bit range instead of wrapping.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

bool IsNumeric(std::string_view x) {
  Decimal d;
  return Parse(x, d);
}

std::optional<int64_t> ToInteger(std::string_view x) {
  Decimal d;
  if (!Parse(x, d)) return std::nullopt;
  // Accumulate as a negative number, whose range is one wider.
  int64_t value = 0;
  for (char c : d.whole) {
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (d.negative) return value;
  if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -value;
}

DynArray FromInteger(int64_t n) {
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* p = end;
  // Digits of the magnitude, taken from the negative side so that the
  // smallest 64-bit number needs no special case.
  int64_t v = n < 0 ? n : -n;
  do {
    *--p = static_cast<char>('0' - v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) *--p = '-';
  return DynArray(std::string_view(p, static_cast<std::size_t>(end - p)));
}

int CompareNumbers(std::string_view a, std::string_view b) {
  Decimal da, db;
  const bool na = Parse(a, da), nb = Parse(b, db);
  if (na && nb) return CompareDecimal(da, db);
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool Equals(std::string_view a, std::string_view b) {
  if (a == b) return true;  // the same text is the same value, number or not
  Decimal da, db;
  return Parse(a, da) && Parse(b, db) && CompareDecimal(da, db) == 0;
}

bool LessOrEqual(std::string_view a, std::string_view b) { return CompareNumbers(a, b) <= 0; }

bool IsTrue(std::string_view x) {
  Decimal d;
  return Parse(x, d) && !d.IsZero();
}

DynArray Add(std::string_view a, std::string_view b) {
  return FromInteger(SaturatingAdd(IntegerOrZero(a), IntegerOrZero(b)));
}

DynArray Subtract(std::string_view a, std::string_view b) {
  const int64_t y = IntegerOrZero(b);
  // -min does not exist: a - min is (a + max) + 1.
  if (y == std::numeric_limits<int64_t>::min()) {
    return FromInteger(
        SaturatingAdd(SaturatingAdd(IntegerOrZero(a), std::numeric_limits<int64_t>::max()), 1));
  }
  return FromInteger(SaturatingAdd(IntegerOrZero(a), -y));
}

DynArray Negate(std::string_view a) { return Subtract("0", a); }

DynArray Increment(std::string_view a) { return Add(a, "1"); }

DynArray Decrement(std::string_view a) { return Subtract(a, "1"); }

}  // namespace zovix
