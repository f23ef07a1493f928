// SearchEntry on chosen candidates: the hit lines it collects (written as
// the literal model's line tags), the list line, the printer, and the fast
// line search against the literal one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/trawl/match_literal.h"
#include "trawl/command.h"
#include "trawl/match_scan.h"

namespace trawl {
namespace {

using testing::JoinLines;
using testing::kAm;

// Each test gets its own host and command, but a test that searches several times reuses both, so
// state and recorded output carry over from one Search to the next. A test that compares whole
// outputs therefore calls ForgetRecorded between searches, unless the earlier one is known to have
// printed nothing.
class MatchFinderTest : public ::testing::Test {
 protected:
  void SetUp() override { command_.AttachUtilityBlock(); }

  // Runs SearchEntry on one candidate with the given flag letters set.
  void Search(const std::vector<std::string>& strings, const std::string& key,
              const std::string& record, const std::string& flags,
              const std::string& location = "ORDERS") {
    // At width 79 a short line is reported in one piece. The default location here is ORDERS,
    // while SearchWidth called directly uses D, which shows in the expected header and list lines.
    SearchWidth(strings, key, record, flags, 79, location);
  }
  void SearchWidth(const std::vector<std::string>& strings, const std::string& key,
                   const std::string& record, const std::string& flags, int64_t width,
                   const std::string& location = "D") {
    // Each of the five letters is set or cleared on every call, so no flag is left over from the
    // search before. A letter outside these five has no effect here.
    for (const char letter : std::string("CKLPR")) {
      command_.SetFlag(letter, flags.find(letter) != std::string::npos);
    }
    // The order of the calls matters: flags are set before ReadFlags, and the strings and their
    // count are stored before PrepareSearchStrings. The candidate itself goes in last, just before
    // SearchEntry works on it.
    command_.ReadFlags();
    SearchState& st = command_.state();
    st.strings = JoinLines(strings);
    st.string_count = static_cast<int64_t>(strings.size());
    command_.PrepareSearchStrings();
    st.width = width;
    st.key = key;
    st.record = record;
    st.location = location;
    command_.SearchEntry();
  }

  // The hits of the last search as the literal model writes them, line tags
  // in order ("000000" for the key, otherwise the line number plus one),
  // each line's start checked against the record on the way.
  std::string HitLines() {
    // Good only after a search without flag L. List mode leaves key_hit, hit_lines and
    // unfolded_record as they were, so after it this would give the hits of an earlier search.
    const SearchState& st = command_.state();
    const std::string record = st.unfolded_record.str();
    std::vector<std::string> tags;
    if (st.key_hit) tags.push_back("000000");
    for (const HitLine& hit : st.hit_lines) {
      // An EXPECT, not an ASSERT: the function returns a value, and a wrong start is reported with
      // its line number while the other hits are still checked.
      EXPECT_EQ(hit.start, testing::LiteralLineStart(record, hit.number)) << "line " << hit.number;
      tags.push_back(testing::LiteralTag(hit.number + 1));
    }
    return JoinLines(tags);
  }

  // Declared before command_, which is built with a reference to it; members are constructed in
  // this order and destroyed in reverse.
  testing::FakeHost host_;
  Command command_{host_};
};

std::string Tags(const std::vector<std::string>& tags) { return JoinLines(tags); }

// A line or key has one tag however often and by however many strings it is hit, and the tags
// ascend whatever order the strings found them in.
TEST_F(MatchFinderTest, LineTagsOfOneCandidate) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    std::string key;
    std::vector<std::string> lines;
    const char* flags;
    std::string tags;
  };
  const Case kCases[] = {
      {"only line 1", {"ab"}, "K", {"xaby", "zz"}, "", Tags({"000002"})},
      {"three times in line 4", {"ab"}, "K", {"", "x", "y", "ab ab ab", "z"}, "", Tags({"000005"})},
      {"two strings in line 7",
       {"cat", "dog"},
       "K",
       {"1", "2", "3", "4", "5", "6", "dog and cat"},
       "",
       Tags({"000008"})},
      {"key and line 3", {"ab"}, "cab", {"x", "y", "ab"}, "", Tags({"000000", "000004"})},
      {"two strings in the key", {"ca", "ab"}, "cab", {"x"}, "", Tags({"000000"})},
      {"lines found as 10 then 2",
       {"ten", "two"},
       "K",
       {"1", "two", "3", "4", "5", "6", "7", "8", "9", "ten"},
       "",
       Tags({"000003", "000011"})},
      {"empty record, key hit", {"ab"}, "ab", {}, "K", Tags({"000000"})},
      {"hit in last line without final mark", {"ab"}, "K", {"x", "ab"}, "", Tags({"000003"})},
      {"hit in last line with final mark", {"ab"}, "K", {"x", "ab", ""}, "", Tags({"000003"})},
      {"string spanning two lines is no hit", {"ab"}, "K", {"xa", "bx"}, "", ""},
      {"case folded", {"ABC"}, "K", {"x", "aBc"}, "C", Tags({"000003"})},
      {"case kept without flag C", {"ABC"}, "K", {"x", "abc"}, "", ""},
      {"case folded key", {"AB"}, "cab", {"x"}, "C", Tags({"000000"})},
      {"nothing hits", {"zz", "yy"}, "K", {"abc", "def"}, "", ""},
      {"empty string hits nothing", {"", "b"}, "K", {"a", "b"}, "", Tags({"000003"})},
  };
  for (const Case& c : kCases) {
    const std::string record = JoinLines(c.lines);
    Search(c.strings, c.key, record, c.flags);
    EXPECT_EQ(HitLines(), c.tags) << c.name;
    // Holds for the folded cases too: folding must not reach the copy that the report prints from.
    EXPECT_EQ(command_.state().unfolded_record.str(), record) << c.name;
  }
}

// The output is not cleared between the two searches, so the second expectation also relies on the
// first search having printed nothing.
TEST_F(MatchFinderTest, ReportFollowsOnlyWhenSomethingHits) {
  Search({"zz"}, "K", JoinLines({"abc"}), "");
  EXPECT_EQ(host_.out(), "");
  Search({"b"}, "K", JoinLines({"abc"}), "");
  EXPECT_EQ(host_.out(), "\nFor record K in file ORDERS\n0001 abc\n");
}

TEST_F(MatchFinderTest, LineBaseCountsTheLinesDroppedByTheLastString) {
  Search({"a", "b"}, "K", JoinLines({"a", "b", "", "b", "x"}), "");
  EXPECT_EQ(command_.state().line_base, 4);
  // The same when many strings are searched in one pass.
  const std::vector<std::string> many = {"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "a", "b"};
  Search(many, "K", JoinLines({"a", "b", "", "b", "x"}), "");
  EXPECT_EQ(command_.state().line_base, 4);
  // Here "b" still hits, but the last string "zz" does not, so no line is dropped on its account
  // and the base is 0.
  Search({"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "b", "zz"}, "K",
         JoinLines({"a", "b", "", "b", "x"}), "");
  EXPECT_EQ(command_.state().line_base, 0);
}

TEST_F(MatchFinderTest, TagsOfLongRecordsStayInLineOrder) {
  // Lines 199,999 and 999,999 have the tags 200000 and 1000000: ascending as
  // numbers, though not as bytes. Found in reverse order by two strings, and
  // in order by one.
  std::vector<std::string> lines(1'000'001);
  lines[199'998] = "late";
  lines[999'998] = "early";
  lines[999'999] = "early";
  const std::string record = JoinLines(lines);
  const std::string expected = Tags({"200000", "1000000", "1000001"});
  // "early" gives tags 1000000 and 1000001 before "late" gives 200000, so the hits must be put in
  // order by number. Compared as text, "1000000" would come before "200000".
  Search({"early", "late"}, "K", record, "");
  EXPECT_EQ(HitLines(), expected);
  // "a" is in both "late" and "early", so one string meets the same three lines from front to back
  // and must give the same result.
  Search({"a"}, "K", record, "");
  EXPECT_EQ(HitLines(), expected);
}

TEST_F(MatchFinderTest, RecordConsumedAndFoldingLeavesTheReportTextUnfolded) {
  // Both lines hit only because of folding, and they differ in case, so the printed report shows
  // whether its text came from the unfolded copy.
  const std::string record = JoinLines({"abc", "Abc"});
  Search({"ABC"}, "k", record, "C");
  EXPECT_EQ(HitLines(), Tags({"000002", "000003"}));
  EXPECT_EQ(command_.state().unfolded_record.str(), record);
  EXPECT_EQ(host_.out(), "\nFor record k in file ORDERS\n0001 abc\n0002 Abc\n");
}

// List mode prints at most one line for a candidate, the location and key joined by a slash, and
// collects no hits.
TEST_F(MatchFinderTest, ListLine) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    std::string key;
    std::string record;
    std::string location;
    const char* flags;
    std::string out;
  };
  const Case kCases[] = {
      {"two strings hit, one line", {"a", "b"}, "K1", "ab", "ORDERS", "L", "ORDERS/K1\n"},
      {"empty location", {"a"}, "K1", "a", "", "L", "/K1\n"},
      {"key alone, as under flag K", {"K"}, "K1", "", "ORDERS", "LK", "ORDERS/K1\n"},
      {"string in a later line", {"zz", "q"}, "K1", JoinLines({"x", "y", "q"}), ".", "L", "./K1\n"},
      {"nothing hits", {"zz"}, "K1", "abc", "ORDERS", "L", ""},
      {"case folded record", {"ABC"}, "K1", "xabcx", "D", "LC", "D/K1\n"},
      {"case folded key", {"K1"}, "k1", "", "D", "LC", "D/k1\n"},
      {"case kept without flag C", {"ABC"}, "k1", "abc", "D", "L", ""},
  };
  for (const Case& c : kCases) {
    // Each case compares the whole output, so the list lines of earlier cases have to go first.
    host_.ForgetRecorded();
    SearchState& st = command_.state();
    // These three values are ones the search would not produce for the cases below. Finding them
    // unchanged afterwards shows that list mode neither fills nor clears the hit fields, whether
    // or not something hit.
    st.key_hit = true;
    st.hit_lines = {{7, 3}};
    st.unfolded_record = "untouched";
    Search(c.strings, c.key, c.record, c.flags, c.location);
    EXPECT_EQ(host_.out(), c.out) << c.name;
    EXPECT_TRUE(st.key_hit) << c.name;
    // An ASSERT, because the next check reads element 0, which an empty vector does not have.
    ASSERT_EQ(st.hit_lines.size(), 1u) << c.name;
    EXPECT_EQ(st.hit_lines[0].number, 7) << c.name;
    EXPECT_EQ(st.unfolded_record.str(), "untouched") << c.name;
    EXPECT_TRUE(host_.headings().empty()) << c.name;
  }
}

TEST_F(MatchFinderTest, OnlyPrintedOutputClaimsTheHeading) {
  struct Case {
    const char* name;
    const char* flags;
    std::string record;
    bool heading_shown;
  };
  // A raw report prints its hit but leaves heading_shown false, as do searches that hit nothing.
  // Only the paged report and the list line set it.
  const Case kCases[] = {
      {"paged report", "", "a", true},   {"list line", "L", "a", true},
      {"raw report", "R", "a", false},   {"no hit, paged", "", "z", false},
      {"no hit, list", "L", "z", false},
  };
  for (const Case& c : kCases) {
    // Put back for every case; otherwise the true left by a paged or list case would carry into
    // those that expect false.
    command_.state().heading_shown = false;
    Search({"a"}, "K", c.record, c.flags);
    EXPECT_EQ(command_.state().heading_shown, c.heading_shown) << c.name;
  }
}

// Output under flag P goes to the printer and none of it to the ordinary output, in list, paged
// and raw form alike. The printer is still on when the search returns.
TEST_F(MatchFinderTest, PrinterIsSwitchedOnForEverySearchUnderFlagP) {
  for (const char* flags : {"PL", "P", "PR"}) {
    host_.SetPrinter(0);
    host_.ForgetRecorded();
    Search({"a"}, "K", "a", flags);
    EXPECT_TRUE(host_.printer_on()) << flags;
    EXPECT_NE(host_.printer(), "") << flags;
    EXPECT_EQ(host_.out(), "") << flags;
  }
  // The loop leaves the printer on, so it is switched off by hand; the search without P must then
  // leave it off.
  host_.SetPrinter(0);
  Search({"a"}, "K", "a", "L");
  EXPECT_FALSE(host_.printer_on());
}

// The fake host writes {{ }} around the header and << >> around each hit, so the expected texts
// show where highlighting starts and stops.
TEST_F(MatchFinderTest, HighlightsMarkEveryOccurrenceWhereTheHostShowsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    std::string key;
    std::vector<std::string> lines;
    const char* flags;
    int64_t width;
    std::string out;
  };
  const std::string kHeader = "\n{{For record K in file D}}\n";
  std::vector<std::string> many = {"hello"};
  for (int i = 0; i < 40; ++i) many.push_back("q" + std::to_string(i));
  // The marks take no part in the width. At width 12 the line number and its space take 5 columns,
  // leaving 7: "xxxxxhe" fills them and "llo" goes on the next line, so the hit is closed and
  // opened again. In the last case "q3" also hits inside "q30", and the two are joined into one
  // highlight.
  const Case kCases[] = {
      {"every occurrence in a line",
       {"hello"},
       "K",
       {"say hello, hello"},
       "",
       79,
       kHeader + "0001 say <<hello>>, <<hello>>\n"},
      {"a hit across two pieces",
       {"hello"},
       "K",
       {"xxxxxhello"},
       "",
       12,
       kHeader + "0001 xxxxx<<he>>\n     <<llo>>\n"},
      {"crossing strings joined",
       {"abc", "bcd"},
       "K",
       {"xabcdx"},
       "",
       79,
       kHeader + "0001 x<<abcd>>x\n"},
      {"case folded",
       {"ABC"},
       "K",
       {"xAbC", "abc"},
       "C",
       79,
       kHeader + "0001 x<<AbC>>\n0002 <<abc>>\n"},
      {"in the key",
       {"hel"},
       "K hel",
       {"hello"},
       "",
       79,
       "\n{{For record K hel in file D}}\n0000 K <<hel>>\n0001 <<hel>>lo\n"},
      {"raw: in the text", {"lo"}, "K", {"hello lo"}, "R", 79, "K:1:hel<<lo>> <<lo>>\n"},
      {"raw: in the key", {"lo"}, "Klo", {"x"}, "R", 79, "K<<lo>>:0:\n"},
      {"after the truncation marker",
       {"zz"},
       "K",
       {"zz" + std::string(1100, 'y')},
       "",
       1200,
       kHeader + "0001 (!! Line truncated !!)<<zz>>" + std::string(1022, 'y') + "\n"},
      {"list form: no highlights", {"a"}, "K", {"a"}, "L", 79, "D/K\n"},
      {"more strings than are searched one by one",
       many,
       "K",
       {"say hello", "q7 and q30"},
       "",
       79,
       kHeader + "0001 say <<hello>>\n0002 <<q7>> and <<q30>>\n"},
  };
  host_.highlights = true;
  for (const Case& c : kCases) {
    host_.ForgetRecorded();
    SearchWidth(c.strings, c.key, JoinLines(c.lines), c.flags, c.width);
    EXPECT_EQ(host_.out(), c.out) << c.name;
  }
  // Nothing is set off on the printer.
  host_.ForgetRecorded();
  // The host's highlights are still on here, so the plain printer text shows that the printer
  // alone makes the difference.
  Search({"a"}, "K", "a", "P", "D");
  EXPECT_EQ(host_.printer(), "\nFor record K in file D\n0001 a\n");
}

// Random records whose lines repeat a few letters, so that hits overlap,
// several strings hit the same lines and some lines hit many times.
std::string RandomLines(std::mt19937& rng, int count) {
  // Nine characters and the closing zero byte make a size of 10, so the highest index drawn is 8
  // and the zero byte is never picked. No attribute mark is among them, so each string built stays
  // one line.
  static constexpr char kLetters[] = "aabbAB x\x01";
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  // Length 0 is allowed, so empty lines occur between the others.
  std::uniform_int_distribution<int> length(0, 9);
  std::vector<std::string> lines(static_cast<size_t>(count));
  for (std::string& line : lines) {
    for (int i = length(rng); i > 0; --i) line.push_back(kLetters[letter(rng)]);
  }
  return JoinLines(lines);
}

TEST_F(MatchFinderTest, MatchesLiteralLineSearchOnGeneratedRecords) {
  // Up to three strings are searched one by one, more in one pass for all:
  // both against the literal model, list mode too.
  const std::vector<std::string> kPlain = {"a",     "ab",      "ba",       "aa",   "bab",
                                           "A",     "x\x01",   "b b",      "abba", "a ab",
                                           "bbaba", "ab ba b", "abab abab"};
  const std::vector<std::string> kFolded = {"A",       "AB",        "BA",   "AA",   "BAB",
                                            "X\x01",   "B B",       "ABBA", "A AB", "BBABA",
                                            "AB BA B", "ABAB ABAB", "a"};
  // The seed is fixed, so a failing round comes up again with the same strings and record on the
  // next run.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> lines(0, 120);
  std::uniform_int_distribution<int> few(1, 3);
  // Strings are drawn with repeats from a pool of 13, so a draw of 14 or more is certain to hold
  // duplicates, which must not change the hits.
  std::uniform_int_distribution<int> many(9, 40);
  for (int round = 0; round < 1200; ++round) {
    // Four rounds go through few and many strings, each plain and folded. The key that can itself
    // be hit comes every third round, so twelve rounds cover each combination, a hundred times
    // over in all.
    const bool fold = round % 2 == 1;
    const bool as_set = round % 4 >= 2;
    const std::vector<std::string>& pool = fold ? kFolded : kPlain;
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::vector<std::string> strings;
    for (int i = as_set ? many(rng) : few(rng); i > 0; --i) strings.push_back(pool[pick(rng)]);
    const std::string key = round % 3 == 0 ? "key ab" : "K";
    const std::string record = RandomLines(rng, lines(rng));
    Search(strings, key, record, fold ? "CR" : "R");
    // The model gets the same window as the search. A record here has at most 120 lines of 9
    // characters and 119 marks, 1,199 in all, so the window does not come into play; the next test
    // is about it.
    const std::string want = testing::LiteralLineSearch(strings, key, record, fold, kScanWindow);
    // Stops at the first difference, and the message names the round and the number of strings.
    ASSERT_EQ(HitLines(), want) << "round " << round << ", " << strings.size() << " strings";
    host_.ForgetRecorded();
    Search(strings, key, record, fold ? "CL" : "L");
    // List mode collects no hits to compare, so it is held to the same model by its output: one
    // line if the model found anything, otherwise none.
    EXPECT_EQ(host_.out(), want.empty() ? "" : "ORDERS/" + key + "\n")
        << "round " << round << ", " << strings.size() << " strings, list mode";
  }
}

TEST_F(MatchFinderTest, ScanLooksNoFurtherThanTheWindowAfterEachHit) {
  // 12,000,000 characters in lines of 1,000; a hit at the very start opens a
  // window of 9,999,999 characters, 0-based [0, 9999999).
  constexpr size_t kSize = 12'000'000;
  std::string base(kSize, 'x');
  // Marks stand at 500, 1,500 and so on, away from every position where a "QQ" is placed, so no
  // replacement removes a mark and changes the line count.
  for (size_t i = 500; i < kSize; i += 1000) base[i] = kAm;
  struct Case {
    const char* name;
    bool first_hit;  // "QQ" at position 0
    size_t second;   // where the second "QQ" starts
    bool second_found;
  };
  // A hit has to lie wholly inside the window. From 9,999,997 its two characters end at 9,999,998,
  // the last position inside; from 9,999,998 the second character falls outside. The last case has
  // no earlier hit, and "QQ" is found beyond that distance, so the limit applies only after a hit.
  const Case kCases[] = {
      {"inside the window", true, 9'999'997, true}, {"across its end", true, 9'999'998, false},
      {"just past it", true, 9'999'999, false},     {"far past it", true, 10'999'999, false},
      {"alone far out", false, 10'999'999, true},
  };
  for (const Case& c : kCases) {
    std::string record = base;
    if (c.first_hit) record.replace(0, 2, "QQ");
    record.replace(c.second, 2, "QQ");
    const std::string second_tag = testing::LiteralTag(
        static_cast<int64_t>(
            std::count(record.begin(), record.begin() + static_cast<long>(c.second), kAm)) +
        2);
    std::vector<std::string> expected;
    if (c.first_hit) expected.push_back("000002");
    if (c.second_found) expected.push_back(second_tag);
    Search({"QQ"}, "K", record, "R");
    EXPECT_EQ(HitLines(), Tags(expected)) << c.name;
    // The same hits are compared with the model as well as with the tags worked out above, so the
    // model's own handling of the window is checked too.
    EXPECT_EQ(HitLines(), testing::LiteralLineSearch({"QQ"}, "K", record, false, kScanWindow))
        << c.name;
  }
}

}  // namespace
}  // namespace trawl
