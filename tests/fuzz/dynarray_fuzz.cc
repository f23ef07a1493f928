// The value operations on arbitrary bytes, each checked against a plain
// reference built from splitting and joining, and the number rules against
// their laws (symmetry, round trips, 128-bit arithmetic).
//
// Input: settings a, v, s, start, count, delimiter choice and mask width,
// then the texts x, y and t (see fuzz_input.h).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "values/value_ops.h"

namespace {

__extension__ typedef __int128 Wide;  // exact sums and differences of two int64

using trawl::fuzz::Check;
using trawl::fuzz::FuzzInput;
using zovix::AM;
using zovix::DynArray;
using zovix::SVM;
using zovix::VM;

// "" splits into one empty field here; callers decide what "" means.
std::vector<std::string> Split(std::string_view x, char d) {
  // Starting with one field keeps out.back() valid from the first byte and makes n delimiters give
  // n + 1 fields, so "b/" split at '/' gives "b" and "".
  std::vector<std::string> out(1);
  for (char c : x) {
    if (c == d) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// Joins the half-open range from..to and undoes Split when given all fields. Clamping to lets
// callers pass an end past the last field, and from at or beyond to gives "".
std::string Join(const std::vector<std::string>& parts, char d, size_t from = 0,
                 size_t to = std::string::npos) {
  std::string out;
  to = std::min(to, parts.size());
  for (size_t i = from; i < to; ++i) {
    if (i > from) out.push_back(d);
    out += parts[i];
  }
  return out;
}

// Positions count from 1. A v or s of 0 stops the descent and returns the whole level reached so
// far, so s is not looked at when v is 0. Each sign test comes before the cast, since a negative
// number would turn into a huge unsigned one.
std::string RefExtract(std::string_view x, int64_t a, int64_t v, int64_t s) {
  const auto attrs = Split(x, AM);
  if (a < 1 || static_cast<uint64_t>(a) > attrs.size()) return "";
  const std::string& attr = attrs[static_cast<size_t>(a - 1)];
  if (v == 0) return attr;
  const auto vals = Split(attr, VM);
  if (v < 0 || static_cast<uint64_t>(v) > vals.size()) return "";
  const std::string& val = vals[static_cast<size_t>(v - 1)];
  if (s == 0) return val;
  const auto subs = Split(val, SVM);
  if (s < 0 || static_cast<uint64_t>(s) > subs.size()) return "";
  return subs[static_cast<size_t>(s - 1)];
}

// Element n (or a new last one for n < 0) of parts, created as needed.
std::string& Reach(std::vector<std::string>& parts, bool empty_container, int64_t n) {
  // Split turns an empty container into one empty field, and that field already serves as the new
  // last one; adding another would leave a stray delimiter in front. n must not be 0, because n -
  // 1 would index out of bounds; RefStore handles 0 before each call.
  if (n < 0) {
    if (!empty_container) parts.emplace_back();
    return parts.back();
  }
  while (parts.size() < static_cast<uint64_t>(n)) parts.emplace_back();
  return parts[static_cast<size_t>(n - 1)];
}

// Splits down to the addressed level, replaces the text there and joins back up. Storing "q" at a
// = 2 in "" grows {""} to {"", "q"} and returns AM followed by "q". The references attr and val
// stay valid because their vectors do not grow after Reach returns.
std::string RefStore(std::string_view x, int64_t a, int64_t v, int64_t s, std::string_view y) {
  if (a == 0) return std::string(x);
  auto attrs = Split(x, AM);
  std::string& attr = Reach(attrs, x.empty(), a);
  if (v == 0) {
    attr = y;
  } else {
    auto vals = Split(attr, VM);
    std::string& val = Reach(vals, attr.empty(), v);
    if (s == 0) {
      val = y;
    } else {
      auto subs = Split(val, SVM);
      Reach(subs, val.empty(), s) = y;
      val = Join(subs, SVM);
    }
    attr = Join(vals, VM);
  }
  return Join(attrs, AM);
}

std::string RefDelete(std::string_view x, int64_t a) {
  auto attrs = Split(x, AM);
  // A position outside the array leaves the text unchanged, negative ones included. Erasing a
  // field also drops one delimiter in the join, and deleting the only attribute gives "".
  if (x.empty() || a < 1 || static_cast<uint64_t>(a) > attrs.size()) return std::string(x);
  attrs.erase(attrs.begin() + (a - 1));
  return Join(attrs, AM);
}

std::string RefFieldRange(std::string_view x, char d, int64_t start, int64_t count) {
  // Both numbers are raised to at least 1, so start = -2 with count = 0 still returns the first
  // field.
  start = std::max<int64_t>(start, 1);
  count = std::max<int64_t>(count, 1);
  const auto fields = Split(x, d);
  if (static_cast<uint64_t>(start) > fields.size()) return "";
  const auto from = static_cast<size_t>(start - 1);
  return Join(fields, d, from, from + static_cast<size_t>(count));
}

std::string RefSwap(std::string_view x, std::string_view from, std::string_view to) {
  // find would match an empty pattern at every position and at would never advance, so the loop
  // below would not end.
  if (from.empty()) return std::string(x);
  std::string out;
  size_t at = 0;
  // Matches are taken left to right without overlap, and inserted text is not searched again:
  // "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t hit; (hit = x.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(x.substr(at, hit - at));
    out.append(to);
  }
  out.append(x.substr(at));
  return out;
}

bool RefNumeric(std::string_view x) {
  size_t i = (!x.empty() && x[0] == '-') ? 1 : 0;
  size_t whole = 0, point = 0, fraction = 0;
  for (; i < x.size(); ++i) {
    if (x[i] >= '0' && x[i] <= '9') {
      (point ? fraction : whole) += 1;
    } else if (x[i] == '.' && point == 0) {
      point = 1;
    } else {
      return false;
    }
  }
  // With a point, at least one digit must follow it, so ".5" passes and "5." fails. Without one,
  // at least one digit is needed, which rejects "" and "-".
  return point ? fraction > 0 : whole > 0;
}

bool IsPrintableOutput(std::string_view out) {
  // Every byte is printable ASCII or part of a well-formed UTF-8 sequence
  // that is not a C1 control.
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    // Lead bytes start at C2 because C0 and C1 could only begin overlong forms. Stray continuation
    // bytes and 7F get n = 0 and are rejected.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > out.size()) return false;
    // The shift leaves just the payload bits of the lead byte: 0x1F for n = 2, 0x0F for 3 and 0x07
    // for 4.
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(out[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    // The minimum rejects overlong forms, and for two bytes also the C1 controls: C2 85 decodes to
    // 0x85, which is below 0xA0.
    const uint32_t min = n == 2 ? 0xA0 : n == 3 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

void CheckStructure(std::string_view x, std::string_view y, std::string_view t, int64_t a,
                    int64_t v, int64_t s, int64_t start, int64_t count, char d) {
  Check(zovix::Extract(x, a, v, s) == RefExtract(x, a, v, s), "Extract");
  // An empty text counts as no fields here, unlike in Split.
  Check(zovix::CountFields(x, d) ==
            (x.empty() ? 0 : static_cast<int64_t>(std::count(x.begin(), x.end(), d)) + 1),
        "CountFields");
  Check(zovix::CountByte(x, d) == static_cast<int64_t>(std::count(x.begin(), x.end(), d)),
        "CountByte");
  Check(zovix::FieldRange(x, d, start, count) == RefFieldRange(x, d, start, count), "FieldRange");

  // find would report an empty t at offset 0, but IndexOf must return 0, meaning not found, for
  // it.
  const size_t found = t.empty() ? std::string_view::npos : x.find(t);
  Check(zovix::IndexOf(x, t) == (found == std::string_view::npos ? 0 : int64_t(found) + 1),
        "IndexOf");

  DynArray stored(x);
  zovix::StoreAt(stored, a, v, s, y);
  Check(stored.view() == RefStore(x, a, v, s, y), "StoreAt");
  // Reading back works only for a fixed position: a = 0 stores nothing and negative numbers
  // append. A y holding delimiters could be split again by Extract.
  if (a > 0 && v >= 0 && s >= 0 && y.find_first_of(std::string{AM, VM, SVM}) == y.npos) {
    Check(zovix::Extract(stored, a, v, v == 0 ? 0 : s) == y, "Extract after StoreAt");
  }

  DynArray deleted(x);
  zovix::DeleteAt(deleted, a);
  Check(deleted.view() == RefDelete(x, a), "DeleteAt");

  DynArray swapped(x);
  zovix::SwapText(swapped, t, y);
  Check(swapped.view() == RefSwap(x, t, y), "SwapText");

  const auto attrs = Split(x, AM);
  // An empty x holds no attributes, so even an empty y is not found in it, although Split yields
  // one empty field.
  Check(zovix::LocateAttr(y, x) ==
            (!x.empty() && std::find(attrs.begin(), attrs.end(), y) != attrs.end()),
        "LocateAttr");

  DynArray sorted(x);
  zovix::SortAttrs(sorted);
  auto sorted_ref = attrs;
  // std::string compares bytes as unsigned, so bytes from 0x80 up sort after ASCII. Duplicates are
  // kept.
  std::sort(sorted_ref.begin(), sorted_ref.end());
  Check(sorted.view() == (x.empty() ? std::string() : Join(sorted_ref, AM)), "SortAttrs");

  const std::string_view sub = zovix::Substr(x, start, count);
  const int64_t from = std::max<int64_t>(start, 1);
  // Raising start to 1 does not shorten count: "abc" with start = -2 and count = 2 gives "ab". The
  // range test also keeps substr from throwing on a start past the end.
  Check(sub == (count <= 0 || static_cast<uint64_t>(from) > x.size()
                    ? std::string_view()
                    : x.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count))),
        "Substr");
}

void CheckFormats(std::string_view x, unsigned width) {
  const std::string mask = "R%" + std::to_string(width);
  const DynArray padded = zovix::FormatMask(x, mask);
  // The width is a minimum, so longer text is not cut; "7" with width 3 becomes "007".
  Check(padded.size() == std::max<size_t>(x.size(), width), "R% width");
  Check(padded.view().substr(padded.size() - x.size()) == x, "R% keeps the text");
  Check(padded.view().substr(0, padded.size() - x.size()).find_first_not_of('0') ==
            std::string_view::npos,
        "R% fills with 0");

  const DynArray upper = zovix::Convert(x, "MCU");
  Check(upper.size() == x.size(), "MCU length");
  for (size_t i = 0; i < x.size(); ++i) {
    const char c = x[i];
    Check(upper.view()[i] == (c >= 'a' && c <= 'z' ? char(c - 32) : c), "MCU byte");
  }

  for (const DynArray& out : {zovix::Convert(x, "MCPU"), zovix::FormatMask(x, "MCP.")}) {
    // Equal length means index i names the same byte in both texts, which the loop below depends
    // on.
    Check(out.size() == x.size(), "printable length");
    Check(IsPrintableOutput(out), "printable output");
    for (size_t i = 0; i < x.size(); ++i) {
      const auto b = static_cast<unsigned char>(x[i]);
      if (b >= 0x20 && b < 0x7F) Check(out.view()[i] == x[i], "printable ASCII kept");
    }
  }
}

void CheckNumbers(std::string_view a, std::string_view b) {
  Check(zovix::IsNumeric(a) == RefNumeric(a), "IsNumeric");
  Check(zovix::Equals(a, a), "Equals reflexive");
  Check(zovix::Equals(a, b) == zovix::Equals(b, a), "Equals symmetric");
  Check(zovix::Equals(a, b) == (zovix::CompareNumbers(a, b) == 0), "Equals and Compare");
  // Exact negation is required, so the two results must match in size as well as differ in sign.
  Check(zovix::CompareNumbers(a, b) == -zovix::CompareNumbers(b, a), "Compare antisymmetric");
  Check(!zovix::Equals(a, "") || a.empty(), "only the empty text equals the empty text");
  Check(zovix::IsTrue(a) == (zovix::IsNumeric(a) && !zovix::Equals(a, "0")), "IsTrue");

  const auto ia = zovix::ToInteger(a), ib = zovix::ToInteger(b);
  if (ia) {
    Check(zovix::ToInteger(zovix::FromInteger(*ia)) == ia, "FromInteger round trip");
    // Text with a point is left out, as a fraction the integer does not carry would make the two
    // unequal.
    if (a.find('.') == a.npos) Check(zovix::Equals(zovix::FromInteger(*ia), a), "canonical text");
  }
  if (ia && ib && a.find('.') == a.npos && b.find('.') == b.npos) {
    Check(zovix::Equals(a, b) == (*ia == *ib), "Equals of integers");
  }
  // An operand without an integer value counts as 0 in sums and differences.
  const Wide x = ia.value_or(0), y = ib.value_or(0);
  // Results saturate at the int64 limits: the largest int64 plus 1 stays the largest int64.
  // Clamping happens in Wide, before the narrowing cast.
  const auto clamp = [](Wide r) {
    return static_cast<int64_t>(std::clamp<Wide>(r, std::numeric_limits<int64_t>::min(),
                                                 std::numeric_limits<int64_t>::max()));
  };
  Check(zovix::Add(a, b).view() == zovix::FromInteger(clamp(x + y)).view(), "Add");
  Check(zovix::Subtract(a, b).view() == zovix::FromInteger(clamp(x - y)).view(), "Subtract");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each read consumes input, so changing the order of the reads below changes what an existing
  // input means.
  FuzzInput in(data, size);
  // The offsets bring in the edge cases: a runs from -1 to 6, v from -1 to 4 and s from -1 to 3,
  // covering append, whole level and fixed positions.
  const int64_t a = int64_t{in.Byte() % 8} - 1;
  const int64_t v = int64_t{in.Byte() % 6} - 1;
  const int64_t s = int64_t{in.Byte() % 5} - 1;
  const int64_t start = int64_t{in.Byte()} - 2;
  const int64_t count = int64_t{in.Byte()} - 2;
  const uint8_t pick = in.Byte();
  const unsigned width = in.Byte() % 12;
  const std::string_view x = in.Text(), y = in.Text(), t = in.Text();
  const char delimiters[] = {AM, VM, SVM, '/'};
  // Values 0 to 3 pick a listed delimiter and any other value is the delimiter byte itself, so 65
  // gives 'A'.
  const char d = pick < 4 ? delimiters[pick] : static_cast<char>(pick);

  CheckStructure(x, y, t, a, v, s, start, count, d);
  CheckFormats(x, width);
  // 64 bytes still leave room for numbers well beyond the 19 digits of the largest int64.
  CheckNumbers(x.substr(0, 64), y.substr(0, 64));
  return 0;
}
