/*
 * Pins down when text is treated as a number: which strings are numeric, what integer they give,
 * and when arithmetic, equality, order and truth go by value. Tests use tables or direct calls and
 * share no state. Arithmetic gives canonical text without leading zeros, while comparisons that
 * involve text that is no number fall back to bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "values/value_ops.h"

namespace zovix {
namespace {

// Digits are needed after a point but not before it, so .5 passes and 5. fails. The long row of
// nines is numeric although it is past the int64_t range, so a true result does not promise that
// ToInteger gives a value.
TEST(NumberTest, RecognisesNumbers) {
  struct Case {
    const char* x;
    bool numeric;
  } const kCases[] = {
      {"0", true},     {"000002", true}, {"-3", true},
      {"12.50", true}, {".5", true},     {"-.5", true},
      {"-0", true},    {"", false},      {"-", false},
      {"5.", false},   {"+5", false},    {" 5", false},
      {"5 ", false},   {"1e3", false},   {"1.2.3", false},
      {"--1", false},  {"1-", false},    {".", false},
      {"abc", false},  {"0x10", false},  {"99999999999999999999999", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsNumeric(c.x), c.numeric) << '"' << c.x << '"';
  }
}

// The fraction is cut toward zero, so -7.9 gives -7 and -0.5 gives 0. One past the largest int64_t
// gives no value rather than a wrapped or clamped one.
TEST(NumberTest, IntegerValues) {
  struct Case {
    const char* x;
    std::optional<int64_t> value;
  } const kCases[] = {
      {"000013", 13},
      {"-42", -42},
      {"7.9", 7},
      {"-7.9", -7},
      {"-0.5", 0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ToInteger(c.x), c.value) << '"' << c.x << '"';
  }
}

TEST(NumberTest, CanonicalText) {
  EXPECT_EQ(FromInteger(0).view(), "0");
  EXPECT_EQ(FromInteger(6).view(), "6");
  EXPECT_EQ(FromInteger(-120).view(), "-120");
  EXPECT_EQ(FromInteger(std::numeric_limits<int64_t>::min()).view(), "-9223372036854775808");
  EXPECT_EQ(FromInteger(std::numeric_limits<int64_t>::max()).view(), "9223372036854775807");
}

TEST(ArithmeticTest, GivesCanonicalNumbers) {
  EXPECT_EQ(Subtract("000002", "1").view(), "1");
  EXPECT_EQ(Subtract("000013", "1").view(), "12");
  EXPECT_EQ(Add("000006", "0").view(), "6");
  EXPECT_EQ(Add("-5", "3").view(), "-2");
  EXPECT_EQ(Negate("0007").view(), "-7");
  EXPECT_EQ(Negate("-0").view(), "0");
  EXPECT_EQ(Increment("0511").view(), "512");
  EXPECT_EQ(Decrement("0").view(), "-1");
  EXPECT_EQ(Add("", "4").view(), "4");  // a text that is no number counts as 0
  // Results saturate at the int64_t limits: 0 minus the smallest value would be
  // 9223372036854775808 and is held at 9223372036854775807. By contrast, -1 minus the largest
  // value lands exactly on the smallest.
  EXPECT_EQ(Increment("9223372036854775807").view(), "9223372036854775807");
  EXPECT_EQ(Subtract("-1", "9223372036854775807").view(), "-9223372036854775808");
  EXPECT_EQ(Subtract("0", "-9223372036854775808").view(), "9223372036854775807");
}

// The first pair of long numbers differs only in its last digit, beyond what int64_t or double can
// hold, so equality cannot go through either type.
TEST(EqualsTest, NumbersAsNumbersOtherwiseText) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
  } const kCases[] = {
      {"key tag is zero", "000000", "0", true},
      {"line tag is not zero", "000002", "0", false},
      {"leading zeros", "000013", "13", true},
      {"trailing fraction zeros", "1.50", "1.5", true},
      {"fraction differs", "1.5", "1.05", false},
      {"zero fraction", "2.0", "2", true},
      {"negative zero", "-0", "0", true},
      {"negative zero fraction", "-0.00", "000", true},
      {"signs", "-1", "1", false},
      {"long numbers exactly", "100000000000000000000001", "100000000000000000000000", false},
      {"long numbers with zeros", "000100000000000000000000", "100000000000000000000", true},
      {"zero is not empty", "0", "", false},
      {"empty is not zero", "", "000", false},
      {"empty equals empty", "", "", true},
      {"text byte by byte", "DICT", "dict", false},
      {"same text", "DICT", "DICT", true},
      {"number and text", "1", "1a", false},
      {"padded number is text", " 1", "1", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Equals(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(Equals(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
}

// Order goes by value only if both sides are numbers: 9 sorts before 10, but 10 sorts before 9a
// because the first bytes decide.
TEST(CompareTest, OrdersNumbersAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } const kCases[] = {
      {"9", "10", -1},    {"10", "9", 1},       {"-10", "-9", -1},  {"-1", "0", -1},
      {"0.5", "0.45", 1}, {"000512", "512", 0}, {"511", "512", -1}, {"-0.1", "0", -1},
      {"abc", "abd", -1}, {"b", "a", 1},        {"10", "9a", -1},   {"", "0", -1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CompareNumbers(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(LessOrEqual(c.a, c.b), c.order <= 0) << c.a << " vs " << c.b;
  }
}

// 0.1 is true, so the answer cannot come from ToInteger, which would cut it to 0.
TEST(TruthTest, NumericAndNotZero) {
  struct Case {
    const char* x;
    bool truth;
  } const kCases[] = {
      {"1", true},    {"-1", true},  {"000002", true}, {"0.1", true}, {"0", false},
      {"000", false}, {"-0", false}, {"0.00", false},  {"", false},   {"abc", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsTrue(c.x), c.truth) << '"' << c.x << '"';
  }
}

}  // namespace
}  // namespace zovix
