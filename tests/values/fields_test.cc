/*
 * Checks the routines that read, edit, count, search and sort text divided into attributes, values
 * and sub-values. Table rows spell the marks as visible signs; M turns them into real marks on the
 * way in and Shown turns results back for comparison. Positions count from 1, and the edge rows
 * fix what zero, negative and too-large positions do, which differs from routine to routine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/values/marks.h"
#include "values/value_ops.h"

namespace zovix {
namespace {

using testing::M;
using testing::Shown;

// Serves both as a position far past the end and as a count meaning "the rest". With a start of 2,
// a plain start + count would overflow int64_t.
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// Each level narrows the one before: in a^b]c\d^e, attribute 2 is b]c\d, its value 2 is c\d, and
// sub-value 2 of that is d. A v of 0 stops at the whole attribute and makes s irrelevant. A
// position that is missing, or an attribute below 1, gives empty text rather than an error.
TEST(ExtractTest, AddressesEachLevel) {
  struct Case {
    const char* name;
    const char* x;
    int64_t a, v, s;
    const char* want;
  } const kCases[] = {
      {"plain text is attribute 1", "abc", 1, 0, 0, "abc"},
      {"plain text is value 1", "abc", 1, 1, 0, "abc"},
      {"plain text is sub-value 1", "abc", 1, 1, 1, "abc"},
      {"beyond the end", "abc", 2, 0, 0, ""},
      {"empty value", "", 1, 0, 0, ""},
      {"middle attribute", "a^b^c", 2, 0, 0, "b"},
      {"last attribute", "a^b^c", 3, 0, 0, "c"},
      {"empty attribute between marks", "a^^c", 2, 0, 0, ""},
      {"after a final mark", "a^", 2, 0, 0, ""},
      {"attribute keeps its values", "a^b]c\\d^e", 2, 0, 0, "b]c\\d"},
      {"value of attribute", "a^b]c\\d^e", 2, 2, 0, "c\\d"},
      {"sub-value of value", "a^b]c\\d^e", 2, 2, 2, "d"},
      {"value beyond the attribute", "a^b]c^e", 2, 3, 0, ""},
      {"sub-value beyond the value", "a^b]c^e", 2, 1, 2, ""},
      {"value marks end at the attribute", "a]x^b", 1, 2, 0, "x"},
      {"s ignored for a whole attribute", "a\\b", 1, 0, 2, "a\\b"},
      {"zero attribute", "a^b", 0, 0, 0, ""},
      {"negative attribute", "a^b", -1, 0, 0, ""},
      {"negative value", "a]b", 1, -1, 0, ""},
      {"far beyond the end", "a^b", kAll, 0, 0, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Shown(Extract(M(c.x), c.a, c.v, c.s)), c.want) << c.name;
  }
}

TEST(ExtractTest, FindsAttributesAcrossLongRecords) {
  // Lines of varied length so that the n-th mark lies in every position of
  // the scan's blocks.
  std::string record;
  for (int i = 1; i <= 3000; ++i) {
    if (i > 1) record.push_back(AM);
    record += std::to_string(i) + std::string(static_cast<size_t>(i % 70), 'x');
  }
  // Each attribute starts with its own number, so a scan that is off by one mark returns visibly
  // different text.
  for (int64_t n : {1, 2, 63, 64, 65, 999, 2999, 3000}) {
    const std::string want = std::to_string(n) + std::string(static_cast<size_t>(n % 70), 'x');
    EXPECT_EQ(Extract(record, n), want) << n;
  }
  EXPECT_EQ(Extract(record, 3001), "");
}

// A positive position replaces what is there or adds the marks needed to reach it: value 4 of an
// attribute holding only b takes three marks, giving b]]]y. A negative position appends, with a
// mark in front unless that level is wholly empty. So appending to empty text gives y, but a^
// already has an empty second attribute and becomes a^^y. Attribute 0 leaves the text alone.
TEST(StoreAtTest, ReplacesAndAddsMarks) {
  struct Case {
    const char* name;
    const char* x;
    int64_t a, v, s;
    const char* y;
    const char* want;
  } const kCases[] = {
      {"append to empty", "", -1, 0, 0, "y", "y"},
      {"append attribute", "a^b", -1, 0, 0, "y", "a^b^y"},
      {"append after a final mark", "a^", -1, 0, 0, "y", "a^^y"},
      {"append empty text to empty", "", -1, 0, 0, "", ""},
      {"append sub-value to empty", "", 1, 1, -1, "y", "y"},
      {"append sub-value", "a\\b", 1, 1, -1, "y", "a\\b\\y"},
      {"append sub-value inside value 1 only", "a]b^c", 1, 1, -1, "y", "a\\y]b^c"},
      {"append value", "a]b^c", 1, -1, 0, "y", "a]b]y^c"},
      {"append value to empty attribute", "a^^c", 2, -1, 0, "y", "a^y^c"},
      {"append attribute then value 2", "a", -1, 2, 0, "y", "a^]y"},
      {"replace attribute", "a^b^c", 2, 0, 0, "Y", "a^Y^c"},
      {"replace attribute with values", "a^b]x^c", 2, 0, 0, "Y", "a^Y^c"},
      {"replace first attribute", "a^b", 1, 0, 0, "", "^b"},
      {"create attribute", "a", 3, 0, 0, "y", "a^^y"},
      {"create attribute in empty", "", 2, 0, 0, "y", "^y"},
      {"replace value", "a^b]c]d", 2, 2, 0, "Y", "a^b]Y]d"},
      {"create value", "a^b^c", 2, 4, 0, "y", "a^b]]]y^c"},
      {"create attribute and value", "a", 2, 4, 0, "y", "a^]]]y"},
      {"walk stack slot", "p]1]2]3^q", 1, 3, 0, "9", "p]1]9]3^q"},
      {"create sub-value", "a^b]c", 2, 2, 3, "y", "a^b]c\\\\y"},
      {"replace sub-value", "a]b\\c\\d", 1, 2, 2, "Y", "a]b\\Y\\d"},
      {"whole value with s 0", "a]b\\c", 1, 2, 0, "Y", "a]Y"},
      {"attribute 0 changes nothing", "a^b", 0, 0, 0, "y", "a^b"},
      {"any negative appends", "a", -7, 0, 0, "y", "a^y"},
  };
  for (const Case& c : kCases) {
    DynArray x(M(c.x));
    StoreAt(x, c.a, c.v, c.s, M(c.y));
    EXPECT_EQ(Shown(x.view()), c.want) << c.name;
  }
}

TEST(StoreAtTest, TakesAViewIntoItself) {
  DynArray x(M("abc^de"));
  // The new text comes from x itself, so StoreAt must not lose it when x grows or its bytes move.
  // Storing abc at attribute 4 of a two-attribute text first leaves attribute 3 empty; appending
  // the whole view then doubles the four attributes to eight.
  StoreAt(x, 4, 0, 0, Extract(x, 1));
  EXPECT_EQ(Shown(x.view()), "abc^de^^abc");
  StoreAt(x, -1, 0, 0, x.view());
  EXPECT_EQ(Shown(x.view()), "abc^de^^abc^abc^de^^abc");
}

TEST(StoreAtTest, AppendsManyAttributesInOrder) {
  DynArray tags;
  for (int i = 0; i < 10000; ++i) StoreAt(tags, -1, 0, 0, std::to_string(i));
  // The first append meets empty text and adds no mark, so 10,000 appends leave 9,999 marks. A
  // stray leading mark would make this 10,001.
  EXPECT_EQ(CountFields(tags, AM), 10000);
  EXPECT_EQ(Extract(tags, 1), "0");
  EXPECT_EQ(Extract(tags, 10000), "9999");
}

// One neighbouring mark goes with the attribute, so later ones move down: after removing 2 from
// a^b^c, c is attribute 2. The last attribute takes the mark before it. Positions outside the text
// change nothing.
TEST(DeleteAtTest, RemovesAttributeAndOneMark) {
  struct Case {
    const char* name;
    const char* x;
    int64_t a;
    const char* want;
  } const kCases[] = {
      {"first of three", "a^b^c", 1, "b^c"},
      {"middle of three", "a^b^c", 2, "a^c"},
      {"last of three", "a^b^c", 3, "a^b"},
      {"only attribute", "abc", 1, ""},
      {"empty first", "^b", 1, "b"},
      {"empty last", "a^", 2, "a"},
      {"only of empty value", "", 1, ""},
      {"beyond the end", "a^b", 3, "a^b"},
      {"zero", "a^b", 0, "a^b"},
      {"negative", "a^b", -1, "a^b"},
      {"values go with it", "a]x^b", 1, "b"},
  };
  for (const Case& c : kCases) {
    DynArray x(M(c.x));
    DeleteAt(x, c.a);
    EXPECT_EQ(Shown(x.view()), c.want) << c.name;
  }
}

// Empty text is the exception to the rule in the name: it has 0 fields, not 1.
TEST(CountFieldsTest, CountsDelimitersPlusOne) {
  struct Case {
    const char* name;
    const char* x;
    char d;
    int64_t fields;
  } const kCases[] = {
      {"empty", "", '/', 0},
      {"no delimiter", "abc", '/', 1},
      {"slashes", "a/b/c", '/', 3},
      {"only a delimiter", "/", '/', 2},
      {"attributes", "a^b^", AM, 3},
      {"values are not attributes", "a]b", AM, 1},
      {"sub-values", "a\\b\\c^d", SVM, 3},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CountFields(M(c.x), c.d), c.fields) << c.name;
  }
}

TEST(CountFieldsTest, GivesTheLineOfAHit) {
  // The prefix that ends at a hit holds as many marks as lines before it.
  const std::string record = M("one^two^three hit^four");
  const int64_t p = IndexOf(record, "hit");
  EXPECT_EQ(CountFields(Substr(record, 1, p), AM), 3);
}

TEST(CountByteTest, MatchesANaiveCountAtEveryLengthAndOffset) {
  // Lengths and offsets around the 64-byte blocks and the 255-block lane
  // limit of the vector count; both mark-dense and mark-sparse texts.
  std::string text(64 * 600 + 37, 'a');
  // The step depends on i, so marks fall at 0, 1, 3, 7, 8, 10, 14 and so on: three in each seven
  // bytes. Since 7 does not divide 64, the pattern shifts from one block to the next.
  for (size_t i = 0; i < text.size(); i += (i % 7) + 1) text[i] = AM;
  for (size_t offset : {size_t{0}, size_t{1}, size_t{15}, size_t{63}}) {
    for (size_t length :
         {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{128}, size_t{64 * 255},
          size_t{64 * 255 + 1}, size_t{64 * 510 + 9}, text.size() - 63}) {
      // The last length is the text size less 63, so even at offset 63 the span ends exactly at
      // the end of the text.
      const std::string_view x = std::string_view(text).substr(offset, length);
      int64_t naive = 0;
      for (char c : x) naive += (c == AM);
      EXPECT_EQ(CountByte(x, AM), naive) << offset << "+" << length;
    }
  }
  // With a hit in each byte over 1,093 full blocks, a byte-wide lane counter would wrap unless it
  // is emptied into a wider total in time.
  EXPECT_EQ(CountByte(std::string(70000, AM), AM), 70000);
}

// A start or count below 1 acts as 1, unlike Extract, where attribute 0 gives empty text. A count
// that runs past the last field is cut short, so 5 fields from field 2 of a/b/c give b/c.
TEST(FieldRangeTest, JoinsConsecutiveFields) {
  struct Case {
    const char* name;
    const char* x;
    char d;
    int64_t start, count;
    const char* want;
  } const kCases[] = {
      {"third of three", "a/b/c", '/', 3, 1, "c"},
      {"first two", "a/b/c", '/', 1, 2, "a/b"},
      {"first", "a/b/c", '/', 1, 1, "a"},
      {"middle to the end", "a/b/c", '/', 2, 5, "b/c"},
      {"beyond the end", "a/b/c", '/', 4, 1, ""},
      {"no delimiter", "abc", '/', 1, 1, "abc"},
      {"empty field", "a//c", '/', 2, 1, ""},
      {"start below 1", "a/b/c", '/', 0, 1, "a"},
      {"count below 1", "a/b/c", '/', 2, 0, "b"},
      {"empty text", "", '/', 1, 1, ""},
      {"drops the first attribute", "a^b^c", AM, 2, kAll, "b^c"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Shown(FieldRange(M(c.x), c.d, c.start, c.count)), c.want) << c.name;
  }
}

// A hit counts only with a mark or an end of the text on both sides, and the search must go on
// after a false one: in abc^bcd^bc the first two hits of bc fail and the third succeeds. Empty
// text has no attributes, so even an empty one is not found there.
TEST(LocateAttrTest, FindsWholeAttributesOnly) {
  struct Case {
    const char* name;
    const char* y;
    const char* x;
    bool found;
  } const kCases[] = {
      {"only attribute", "000002", "000002", true},
      {"first", "000002", "000002^000005", true},
      {"last", "000005", "000002^000005", true},
      {"middle", "b", "a^b^c", true},
      {"part of an attribute", "00000", "000002^000005", false},
      {"extends past an attribute", "0000022", "000002", false},
      {"ends inside an attribute", "bc", "abc^bcd^bc", true},
      {"numbers compare as text", "2", "02^002", false},
      {"not there", "x", "a^b", false},
      {"nothing in empty", "a", "", false},
      {"empty not in empty", "", "", false},
      {"empty attribute at start", "", "^a", true},
      {"empty attribute at end", "", "a^", true},
      {"empty attribute inside", "", "a^^b", true},
      {"no empty attribute", "", "a^b", false},
      {"values are not attributes", "b", "a]b", false},
      {"text with a mark is never an attribute", "a^b", "a^b", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LocateAttr(M(c.y), M(c.x)), c.found) << c.name;
  }
}

// Tags sort in number order only because they are zero-filled to the same width. Bytes compare as
// unsigned, which puts \xC3 after z; a signed char would put it first.
TEST(SortAttrsTest, OrdersByBytes) {
  struct Case {
    const char* name;
    const char* x;
    const char* want;
  } const kCases[] = {
      {"line tags", "000012^000003^000007", "000003^000007^000012"},
      {"key tag first", "000004^000000", "000000^000004"},
      {"prefix first", "ab^a^abc", "a^ab^abc"},
      {"empty attribute first", "b^^a", "^a^b"},
      {"single", "x", "x"},
      {"empty", "", ""},
      {"duplicates kept", "b^a^b", "a^b^b"},
      {"case matters", "a^B", "B^a"},
      {"bytes as unsigned", "\xC3\xA9^z", "z^\xC3\xA9"},
  };
  for (const Case& c : kCases) {
    DynArray x(M(c.x));
    SortAttrs(x);
    EXPECT_EQ(Shown(x.view()), c.want) << c.name;
  }
}

}  // namespace
}  // namespace zovix
