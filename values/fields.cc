// Structure: addressing attributes, values and sub-values, and whole-field
// operations over one delimiter.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "values/scan.h"
#include "values/value_ops.h"

namespace zovix {
namespace {

using scan::Span;

// Narrows x[span] to element n of it split by d; false when there is none.
bool Narrow(std::string_view x, Span& span, char d, int64_t n) {
  Span inner;
  if (!scan::Field(x.substr(span.begin, span.end - span.begin), d, n, inner)) return false;
  span.end = span.begin + inner.end;
  span.begin += inner.begin;
  return true;
}

// Makes element n (or, for n < 0, a new last element) of the container
// bytes[span] split by d exist, adding delimiters at the container's end as
// needed, and narrows span to it. An empty container's first element is the
// container itself, so appending to it adds no delimiter.
void Reach(ByteString& bytes, Span& span, char d, int64_t n) {
  const std::string_view all(bytes.data(), bytes.size());
  if (n < 0) {
    if (span.begin != span.end) {
      bytes.insert(span.end, 1, d);
      ++span.end;
    }
    span.begin = span.end;
    return;
  }
  const std::string_view container = all.substr(span.begin, span.end - span.begin);
  // Delimiters the container already has, up to the n - 1 needed.
  const auto wanted = static_cast<std::size_t>(n - 1);
  Span inner;
  if (scan::Field(container, d, n, inner)) {
    span.end = span.begin + inner.end;
    span.begin += inner.begin;
    return;
  }
  const std::size_t have = scan::Count(container, d);
  const std::size_t add = wanted - have;
  bytes.insert(span.end, add, d);
  span.end += add;
  span.begin = span.end;
}

}  // namespace

std::string_view Extract(std::string_view x, int64_t a, int64_t v, int64_t s) {
  Span span;
  if (!scan::Field(x, AM, a, span)) return {};
  if (v != 0) {
    if (!Narrow(x, span, VM, v)) return {};
    if (s != 0 && !Narrow(x, span, SVM, s)) return {};
  }
  return x.substr(span.begin, span.end - span.begin);
}

void StoreAt(DynArray& x, int64_t a, int64_t v, int64_t s, std::string_view y) {
  if (a == 0) return;
  ByteString& bytes = x.bytes();
  // y may be a view into x itself; the marks added below would move it.
  const std::string_view whole = x.view();
  const auto at = reinterpret_cast<std::uintptr_t>(y.data());
  const auto lo = reinterpret_cast<std::uintptr_t>(whole.data());
  const bool aliased = !y.empty() && at >= lo && at < lo + whole.size();
  const ByteString copy = aliased ? ByteString(y.data(), y.size()) : ByteString();
  if (aliased) y = std::string_view(copy.data(), copy.size());

  Span span{0, bytes.size()};
  Reach(bytes, span, AM, a);
  if (v != 0) {
    Reach(bytes, span, VM, v);
    if (s != 0) Reach(bytes, span, SVM, s);
  }
  if (span.begin == bytes.size()) {
    bytes.append(y.data(), y.size());
  } else {
    bytes.replace(span.begin, span.end - span.begin, y.data(), y.size());
  }
}

void DeleteAt(DynArray& x, int64_t a) {
  Span span;
  if (x.empty() || !scan::Field(x.view(), AM, a, span)) return;
  ByteString& bytes = x.bytes();
  if (span.end < bytes.size()) {
    bytes.erase(span.begin, span.end + 1 - span.begin);  // the attribute and the mark after it
  } else if (span.begin > 0) {
    bytes.erase(span.begin - 1);  // the last attribute and the mark before it
  } else {
    bytes.clear();  // the only attribute
  }
}

int64_t CountByte(std::string_view x, char d) { return static_cast<int64_t>(scan::Count(x, d)); }

int64_t CountFields(std::string_view x, char d) { return x.empty() ? 0 : CountByte(x, d) + 1; }

std::string_view FieldRange(std::string_view x, char d, int64_t start, int64_t count) {
  if (start < 1) start = 1;
  if (count < 1) count = 1;
  Span first;
  if (!scan::Field(x, d, start, first)) return {};
  // The end of the range is the count-th delimiter from the range's start.
  const std::string_view rest = x.substr(first.begin);
  const std::size_t end = scan::FindNth(rest, d, static_cast<std::size_t>(count));
  return end == scan::kNotFound ? rest : rest.substr(0, end);
}

bool LocateAttr(std::string_view y, std::string_view x) {
  if (x.empty()) return false;  // no attributes at all
  if (y.empty()) {
    // An empty attribute: x starts or ends with AM, or holds two in a row.
    if (x.front() == AM || x.back() == AM) return true;
    const char pair[2] = {AM, AM};
    return IndexOf(x, std::string_view(pair, 2)) != 0;
  }
  if (std::memchr(y.data(), AM, y.size()) != nullptr) return false;
  // Find y where an attribute starts and check that one ends after it;
  // after a miss go on from the next attribute, so the scan is linear.
  std::size_t from = 0;
  while (from + y.size() <= x.size()) {
    const int64_t at = IndexOf(x.substr(from), y);
    if (at == 0) return false;
    const std::size_t hit = from + static_cast<std::size_t>(at) - 1;
    const bool starts = hit == 0 || x[hit - 1] == AM;
    const std::size_t after = hit + y.size();
    if (starts && (after == x.size() || x[after] == AM)) return true;
    const std::size_t mark = scan::FindOrEnd(x, AM, hit);
    if (mark == x.size()) return false;
    from = mark + 1;
  }
  return false;
}

void SortAttrs(DynArray& x) {
  if (x.empty()) return;
  const std::string_view all = x.view();
  std::vector<std::string_view> attrs;
  attrs.reserve(scan::Count(all, AM) + 1);
  for (std::size_t begin = 0;;) {
    const std::size_t end = scan::FindOrEnd(all, AM, begin);
    attrs.push_back(all.substr(begin, end - begin));
    if (end == all.size()) break;
    begin = end + 1;
  }
  if (std::is_sorted(attrs.begin(), attrs.end())) return;
  // string_view compares with char_traits<char>, which orders bytes as
  // unsigned values: byte order, marks and UTF-8 after ASCII.
  std::sort(attrs.begin(), attrs.end());
  ByteString sorted;
  sorted.reserve(all.size());
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    if (i > 0) sorted.push_back(AM);
    sorted.append(attrs[i].data(), attrs[i].size());
  }
  x.bytes().swap(sorted);
}

}  // namespace zovix
