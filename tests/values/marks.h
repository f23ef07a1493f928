// Test helper: writes marks as visible signs, "^" for AM, "]" for VM and
// "\" for SVM, so that table rows read like the values they stand for.
#ifndef ZOVIX_TESTS_VALUES_MARKS_H_
#define ZOVIX_TESTS_VALUES_MARKS_H_

#include <string>
#include <string_view>

#include "values/dyn_array.h"

namespace zovix::testing {

// The text with "^", "]" and "\" turned into AM, VM and SVM.
inline std::string M(std::string_view shown) {
  std::string out(shown);
  for (char& c : out) {
    if (c == '^')
      c = AM;
    else if (c == ']')
      c = VM;
    else if (c == '\\')
      c = SVM;
  }
  return out;
}

// The reverse, for readable failure messages.
inline std::string Shown(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == AM)
      c = '^';
    else if (c == VM)
      c = ']';
    else if (c == SVM)
      c = '\\';
  }
  return out;
}

}  // namespace zovix::testing

#endif  // ZOVIX_TESTS_VALUES_MARKS_H_
