// The scan primitives against the slow, literal line scan, on generated
// records with small windows so that many hits fall near a window's end.
#include "trawl/match_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/trawl/match_literal.h"

namespace trawl {
namespace {

using testing::kAm;

// Random records over a small alphabet with marks mixed in: many empty and
// short lines, repeated letters, so that hits overlap and cross lines.
std::string RandomRecord(std::mt19937& rng, size_t length) {
  static constexpr char kAlphabet[] = {'a', 'b', 'a', 'b',    'A',
                                       'x', kAm, kAm, '\x01', static_cast<char>(0xFD)};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
  std::string record(length, ' ');
  for (char& c : record) c = kAlphabet[pick(rng)];
  return record;
}

TEST(ScanLinesTest, MatchesLiteralScanOnGeneratedRecords) {
  const std::vector<std::string> kStrings = {"a", "ab", "aa", "bab", "abab", "A", "xa\x01", "b"};
  std::mt19937 rng(20261230);
  std::uniform_int_distribution<size_t> length(0, 300);
  std::uniform_int_distribution<int64_t> window(1, 40);
  for (int round = 0; round < 400; ++round) {
    const std::string record = RandomRecord(rng, length(rng));
    // Every window from 1 up, and the real one, which no record here reaches.
    const int64_t w = round % 10 == 0 ? kScanWindow : window(rng);
    for (const std::string& s : kStrings) {
      const testing::LiteralScan expected = testing::LiteralScanLines(record, s, w);
      std::vector<int64_t> got;
      std::vector<size_t> starts;
      const int64_t dropped = ScanLines(record, s, w, [&](int64_t line, const char* start) {
        got.push_back(line);
        starts.push_back(static_cast<size_t>(start - record.data()));
      });
      ASSERT_EQ(got, expected.lines) << "round " << round << " string " << s << " window " << w;
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(starts[i], testing::LiteralLineStart(record, got[i]))
            << "round " << round << " string " << s << " line " << got[i];
      }
      ASSERT_EQ(dropped, expected.line_base) << "round " << round << " string " << s;
    }
  }
}

TEST(ScanLinesTest, StringLongerThanWindowEndsTheScanAfterItsFirstHit) {
  const std::string record = testing::JoinLines({"abcd", "abcd", "abcd"});
  std::vector<int64_t> got;
  ScanLines(record, "abcd", 2, [&](int64_t line, const char*) { got.push_back(line); });
  EXPECT_EQ(got, std::vector<int64_t>{1});
}

TEST(FindTextTest, FindsTheFirstOccurrenceWhereverItLies) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> letter('a', 'c');
  for (size_t m = 2; m <= 40; m += 3) {
    std::string needle;
    for (size_t i = 0; i < m; ++i) needle.push_back(static_cast<char>(letter(rng)));
    // The needle at every offset of a text without it, near both ends.
    const std::string filler(m + 70, 'x');
    for (size_t at = 0; at <= filler.size(); ++at) {
      const std::string text = filler.substr(0, at) + needle + filler.substr(at);
      const char* found = FindText(text.data(), text.data() + text.size(), needle);
      ASSERT_EQ(found, text.data() + at) << "m " << m << " at " << at;
      ASSERT_EQ(FindText(text.data(), text.data() + text.size() - 1, needle),
                at + m == text.size() ? nullptr : text.data() + at)
          << "cut end, m " << m << " at " << at;
    }
    // Random texts over the needle's own letters: many near misses.
    for (int round = 0; round < 30; ++round) {
      std::string text(static_cast<size_t>(round * 17), ' ');
      for (char& c : text) c = static_cast<char>(letter(rng));
      const size_t want = text.find(needle);
      const char* found = FindText(text.data(), text.data() + text.size(), needle);
      ASSERT_EQ(found, want == std::string::npos ? nullptr : text.data() + want)
          << "m " << m << " round " << round;
    }
  }
}

TEST(FindTextTest, NearMissesEverywhereStillFindTheHit) {
  // Every start passes the first/last-byte test and fails late, so the
  // search hands over to its fallback part way; the hit lies beyond.
  const std::string needle = std::string(30, 'a') + "ba";
  for (const size_t length : {size_t{10}, size_t{20'000}, size_t{300'000}}) {
    const std::string text = std::string(length, 'a') + "ba" + needle;
    EXPECT_EQ(FindText(text.data(), text.data() + text.size(), needle),
              text.data() + text.find(needle))
        << length;
    EXPECT_EQ(FindText(text.data(), text.data() + text.size() - 1, needle),
              length >= 30 ? text.data() + length - 30 : nullptr)
        << length;
  }
}

TEST(MarkCountingTest, MatchesByteCountsAtEveryOffsetAndLength) {
  std::mt19937 rng(7);
  const std::string text = RandomRecord(rng, 700);
  for (size_t from = 0; from < 40; ++from) {
    for (size_t to = from; to <= text.size(); to += 13) {
      const char* begin = text.data() + from;
      const char* end = text.data() + to;
      const auto expected = static_cast<int64_t>(std::count(begin, end, kAm));
      ASSERT_EQ(CountMarks(begin, end), expected) << from << ".." << to;
      // The n-th mark, for every n up to one past the last.
      const char* p = begin;
      for (int64_t n = 1; n <= expected + 1; ++n) {
        const char* mark = std::find(p, end, kAm);
        const char* want = mark == end ? nullptr : mark + 1;
        ASSERT_EQ(SkipMarks(begin, end, n), want) << from << ".." << to << " n " << n;
        if (want == nullptr) break;
        p = want;
      }
      ASSERT_EQ(SkipMarks(begin, end, 0), begin);
    }
  }
}

TEST(FoldUpperTest, TurnsOnlyAsciiLettersAtEveryLength) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  all += all;  // 512 bytes: the vector loop and the tail both see every byte
  zovix::DynArray folded;
  for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, all.size()}) {
    const std::string text = all.substr(all.size() - length);
    FoldUpper(text, folded);
    EXPECT_EQ(folded.str(), testing::LiteralUpper(text)) << "length " << length;
  }
}

TEST(AppendNumberTest, NumbersAreZeroFilledAndLongerOnesKeepEveryDigit) {
  struct Case {
    int64_t value;
    int digits;
    const char* text;
  };
  static const Case kCases[] = {
      {0, 6, "000000"},
      {2, 6, "000002"},
      {999'999, 6, "999999"},
      {1'000'000, 6, "1000000"},
      {7, 4, "0007"},
      {12'345, 4, "12345"},
      {0, 1, "0"},
      {12, 1, "12"},
  };
  for (const Case& c : kCases) {
    zovix::DynArray out;
    AppendNumber(out, c.value, c.digits);
    EXPECT_EQ(out.str(), c.text);
  }
}

}  // namespace
}  // namespace trawl
