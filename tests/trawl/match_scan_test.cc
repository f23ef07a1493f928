// The scan primitives against the slow, literal line scan, on generated
// records with small windows so that many hits fall near a window's end.
#include "trawl/match_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/each_cpu_path.h"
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
  // Under folding the strings are upper case, as the gathering leaves them.
  const std::vector<std::string> kStrings = {"a", "ab", "aa", "bab", "abab", "A", "xa\x01", "b"};
  const std::vector<std::string> kFolded = {"A", "AB", "BAB", "ABAB", "XA\x01", "B", "a"};
  testing::ForEachCpuPath([&](zovix::cpu::Path) {
    std::mt19937 rng(20261230);
    std::uniform_int_distribution<size_t> length(0, 300);
    std::uniform_int_distribution<int64_t> window(1, 40);
    for (int round = 0; round < 400; ++round) {
      const std::string record = RandomRecord(rng, length(rng));
      // Every window from 1 up, and the real one, which no record here reaches.
      const int64_t w = round % 10 == 0 ? kScanWindow : window(rng);
      for (const bool fold : {false, true}) {
        const std::string working = fold ? testing::LiteralUpper(record) : record;
        for (const std::string& s : fold ? kFolded : kStrings) {
          const testing::LiteralScan expected = testing::LiteralScanLines(working, s, w);
          std::vector<int64_t> got;
          std::vector<size_t> starts;
          const int64_t dropped =
              ScanLines(record, zovix::Needle(s, fold), w, [&](int64_t line, const char* start) {
                got.push_back(line);
                starts.push_back(static_cast<size_t>(start - record.data()));
              });
          ASSERT_EQ(got, expected.lines)
              << "round " << round << " string " << s << " window " << w << " fold " << fold;
          for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(starts[i], testing::LiteralLineStart(record, got[i]))
                << "round " << round << " string " << s << " line " << got[i];
          }
          ASSERT_EQ(dropped, expected.line_base) << "round " << round << " string " << s;
        }
      }
    }
  });
}

TEST(ScanLinesOfSetTest, EachStringGetsTheLinesOfItsOwnScan) {
  // Strings of every key length, repeated ones, and small windows.
  const std::vector<std::string> kStrings = {"a",  "ab",        "aa",  "bab",       "abab",
                                             "A",  "xa\x01",    "b",   "abab abab", "baba",
                                             "ab", "bbbbbbbbb", "aab", "Ab"};
  const std::vector<std::string> kFolded = {"A", "AB",    "BAB",       "ABAB", "XA\x01",
                                            "B", "BABAB", "AAAAAAAAB", "AB",   "a"};
  std::mt19937 rng(77);
  std::uniform_int_distribution<size_t> length(0, 300);
  std::uniform_int_distribution<int64_t> window(1, 40);
  for (int round = 0; round < 300; ++round) {
    const std::string record = RandomRecord(rng, length(rng));
    const int64_t w = round % 10 == 0 ? kScanWindow : window(rng);
    const bool fold = round % 2 == 1;
    const std::vector<std::string>& strings = fold ? kFolded : kStrings;
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    const zovix::StringSet set(views, fold);
    std::vector<std::vector<int64_t>> got(strings.size());
    SetScanScratch scratch;
    int64_t previous = 0;
    ScanLinesOfSet(record, set, w, scratch, [&](int64_t line, const char* start, uint32_t index) {
      ASSERT_GE(line, previous);
      previous = line;
      ASSERT_EQ(static_cast<size_t>(start - record.data()),
                testing::LiteralLineStart(record, line));
      if (got[index].empty() || got[index].back() != line) got[index].push_back(line);
    });
    const std::string working = fold ? testing::LiteralUpper(record) : record;
    for (size_t i = 0; i < strings.size(); ++i) {
      ASSERT_EQ(got[i], testing::LiteralScanLines(working, strings[i], w).lines)
          << "round " << round << " string " << strings[i] << " window " << w << " fold " << fold;
    }
  }
}

TEST(ScanLinesTest, StringLongerThanWindowEndsTheScanAfterItsFirstHit) {
  const std::string record = testing::JoinLines({"abcd", "abcd", "abcd"});
  std::vector<int64_t> got;
  ScanLines(record, zovix::Needle("abcd"), 2,
            [&](int64_t line, const char*) { got.push_back(line); });
  EXPECT_EQ(got, std::vector<int64_t>{1});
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
