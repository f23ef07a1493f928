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
