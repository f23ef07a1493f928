// Many strings in one pass against a search for each string at every place.
#include "values/string_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zovix {
namespace {

std::string Upper(std::string x) {
  for (char& c : x) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return x;
}

using Hits = std::vector<std::pair<size_t, uint32_t>>;  // start, string index

Hits Brute(const std::string& text, const std::vector<std::string>& strings, bool fold) {
  const std::string searched = fold ? Upper(text) : text;
  std::set<std::pair<size_t, uint32_t>> hits;
  for (uint32_t i = 0; i < strings.size(); ++i) {
    if (strings[i].empty()) continue;
    for (size_t at = searched.find(strings[i]); at != std::string::npos;
         at = searched.find(strings[i], at + 1)) {
      hits.insert({at, i});
    }
  }
  return Hits(hits.begin(), hits.end());
}

Hits Found(const StringSet& set, const std::string& text) {
  struct Collect : StringSet::Visitor {
    const std::string* text = nullptr;
    Hits hits;
    bool OnHit(const char* start, uint32_t index) override {
      hits.push_back({static_cast<size_t>(start - text->data()), index});
      return true;
    }
  } collect;
  collect.text = &text;
  set.Search(text.data(), text.data() + text.size(), collect);
  // Rising starts; among equal starts any order.
  for (size_t i = 1; i < collect.hits.size(); ++i) {
    EXPECT_LE(collect.hits[i - 1].first, collect.hits[i].first);
  }
  std::sort(collect.hits.begin(), collect.hits.end());
  return collect.hits;
}

TEST(StringSetTest, FindsEveryOccurrenceOfEveryString) {
  std::mt19937 rng(5);
  const char kAlphabet[] = "abAB \xFE\xE1";
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  auto random_text = [&](size_t n) {
    std::string t(n, ' ');
    for (char& c : t) c = kAlphabet[pick(rng)];
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    const bool fold = round % 2 == 1;
    // Lengths 0 to 12 cover every key length; duplicates and, under
    // folding, strings with lower-case letters that match nothing.
    std::vector<std::string> strings;
    std::uniform_int_distribution<size_t> length(0, 12);
    for (int i = 0; i < 1 + round % 30; ++i) {
      std::string s = random_text(length(rng));
      if (fold && i % 5 != 0) s = Upper(s);
      strings.push_back(s);
    }
    if (!strings.empty()) strings.push_back(strings.front());
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    const StringSet set(views, fold);
    for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{64}, size_t{500}}) {
      const std::string text = random_text(n);
      ASSERT_EQ(Found(set, text), Brute(text, strings, fold))
          << "round " << round << " length " << n << " fold " << fold;
      EXPECT_EQ(set.ContainsAny(text), !Brute(text, strings, fold).empty());
    }
  }
}

// Where every string has 6 bytes or more only every step-th position is
// tested: each case at every shift against the sample positions and cut at
// every length, so that occurrences at the very start and end, and those
// whose only sample is their first or their last, all come up.
TEST(StringSetTest, SampledPositionsMissNoOccurrence) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    std::string text;
    bool fold;
  };
  const Case kCases[] = {
      {"at the start and at the end", {"abcdef", "uvwxyz"}, "abcdef..uvwxyz", false},
      {"overlapping", {"abcabc", "bcabca", "cabcab", "abcabcabc"}, "abcabcabcabca", false},
      {"exactly the shortest, and longer from the same start",
       {"qwerty", "qwertyuiop", "qwertyu"},
       "qwertyuiopqwerty",
       false},
      {"long strings only",
       {"a-long-string!", "another-long-one"},
       "xa-long-string!another-long-one",
       false},
      {"long strings found once across samples",
       {"abcdefghijklmnop", "bcdefghijklmnopq", "0123456789"},
       "abcdefghijklmnopq0123456789",
       false},
      {"folded", {"ABCDEF", "XYZXYZW", "ABCDEFG"}, "abcdefxyzXyzw ABCDEFG aBcDeF", true},
      {"folded, a lower-case string occurs nowhere", {"abcdef", "ABCDEF"}, "abcdef", true},
      {"folded, a and z are letters, ` and { beside them are not",
       {"@AZ[@AZ[", "`AZ{", "@Z["},
       "`az{`az{ @az[@AZ[ `Z{ @z[",
       true},
      {"line feeds and marks",
       {"ab\ncd\nef",
        "\xFD"
        "abcde",
        "x\xFCyzzy"},
       "ab\ncd\nef\xFD"
       "abcde x\xFCyzzyab\ncd\nef",
       false},
      {"duplicates", {"dupdup", "dupdup", "dupdupd"}, "dupdupdupdupd", false},
  };
  for (const Case& c : kCases) {
    const std::vector<std::string_view> views(c.strings.begin(), c.strings.end());
    const StringSet set(views, c.fold);
    for (size_t shift = 0; shift < 14; ++shift) {
      const std::string shifted = std::string(shift, '.') + c.text;
      for (size_t n = 0; n <= shifted.size(); ++n) {
        const std::string text = shifted.substr(0, n);
        ASSERT_EQ(Found(set, text), Brute(text, c.strings, c.fold))
            << c.name << ", shift " << shift << ", length " << n;
        EXPECT_EQ(set.ContainsAny(text), !Brute(text, c.strings, c.fold).empty()) << c.name;
      }
    }
  }
  // Random strings of at least 6 to 20 bytes over a small alphabet, which
  // occur often and overlap, against random text.
  std::mt19937 rng(11);
  const char kAlphabet[] = "abAB \n";
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  for (int round = 0; round < 400; ++round) {
    const bool fold = round % 2 == 1;
    const size_t shortest = 6 + static_cast<size_t>(round % 15);
    std::uniform_int_distribution<size_t> length(shortest, shortest + 6);
    std::vector<std::string> strings;
    for (int i = 0; i < 1 + round % 40; ++i) {
      std::string s(length(rng), ' ');
      for (char& ch : s) ch = kAlphabet[pick(rng) % 4];  // letters only: frequent hits
      strings.push_back(fold ? Upper(s) : s);
    }
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    const StringSet set(views, fold);
    std::uniform_int_distribution<size_t> size(0, 400);
    std::string text(size(rng), ' ');
    for (char& ch : text) ch = kAlphabet[pick(rng)];
    // A string planted at the end, where the last samples lie.
    if (round % 3 == 0) text += fold ? strings.back() : strings.front();
    ASSERT_EQ(Found(set, text), Brute(text, strings, fold)) << "round " << round;
  }
}

TEST(StringSetTest, HundredThousandStringsFindOnlyTheirOwn) {
  std::vector<std::string> strings;
  for (int i = 0; i < 100'000; ++i) strings.push_back("w" + std::to_string(i * 7919) + "x");
  const std::vector<std::string_view> views(strings.begin(), strings.end());
  const StringSet set(views, false);
  const std::string text = "say w" + std::to_string(123 * 7919) + "x and w12x, not w1x";
  const Hits hits = Found(set, text);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], std::make_pair(size_t{4}, uint32_t{123}));
}

}  // namespace
}  // namespace zovix
