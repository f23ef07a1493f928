// The one substring search, exact and folded, on every code path, against
// std::string::find over the text (folded with the literal conversion).
#include "values/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/each_cpu_path.h"

namespace zovix {
namespace {

std::string Upper(std::string x) {
  for (char& c : x) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return x;
}

// What FindText must give: the first occurrence of s in the text, or in its
// upper-case form under folding.
const char* Expected(const std::string& text, size_t stop, const std::string& s, bool fold) {
  const std::string searched = fold ? Upper(text.substr(0, stop)) : text.substr(0, stop);
  const size_t at = searched.find(s);
  return at == std::string::npos ? nullptr : text.data() + at;
}

TEST(FindTextTest, FindsTheFirstOccurrenceWhereverItLies) {
  trawl::testing::ForEachCpuPath([](cpu::Path) {
    for (const bool fold : {false, true}) {
      std::mt19937 rng(99);
      std::uniform_int_distribution<int> letter('a', 'c');
      for (size_t m = 1; m <= 40; m += 3) {
        std::string needle;
        for (size_t i = 0; i < m; ++i) needle.push_back(static_cast<char>(letter(rng)));
        // Under folding the text holds the needle in mixed case.
        std::string placed = needle;
        if (fold) {
          for (size_t i = 0; i < placed.size(); i += 2) placed[i] = Upper(placed.substr(i, 1))[0];
          needle = Upper(needle);
        }
        const Needle prepared(needle, fold);
        // The needle at every offset of a text without it, near both ends.
        const std::string filler(m + 70, 'x');
        for (size_t at = 0; at <= filler.size(); ++at) {
          const std::string text = filler.substr(0, at) + placed + filler.substr(at);
          ASSERT_EQ(FindText(text.data(), text.data() + text.size(), prepared), text.data() + at)
              << "m " << m << " at " << at << " fold " << fold;
          ASSERT_EQ(FindText(text.data(), text.data() + text.size() - 1, prepared),
                    at + m == text.size() ? nullptr : text.data() + at)
              << "cut end, m " << m << " at " << at << " fold " << fold;
        }
        // Random texts over the needle's own letters in both cases: many
        // near misses.
        std::uniform_int_distribution<int> any(0, 5);
        for (int round = 0; round < 30; ++round) {
          std::string text(static_cast<size_t>(round * 17), ' ');
          for (char& c : text) c = "abcABC"[any(rng)];
          ASSERT_EQ(FindText(text.data(), text.data() + text.size(), prepared),
                    Expected(text, text.size(), needle, fold))
              << "m " << m << " round " << round << " fold " << fold;
        }
      }
    }
  });
}

TEST(FindTextTest, NearMissesEverywhereStillFindTheHit) {
  // Every start passes the quick test and fails late, so the search hands
  // over to its linear fallback part way; the hit lies beyond.
  trawl::testing::ForEachCpuPath([](cpu::Path) {
    for (const bool fold : {false, true}) {
      const std::string needle = std::string(30, fold ? 'A' : 'a') + (fold ? "BA" : "ba");
      const Needle prepared(needle, fold);
      for (const size_t length : {size_t{10}, size_t{20'000}, size_t{300'000}}) {
        const std::string text = std::string(length, 'a') + "ba" + std::string(30, 'a') + "ba";
        EXPECT_EQ(FindText(text.data(), text.data() + text.size(), prepared),
                  text.data() + (length >= 30 ? length - 30 : length + 2))
            << length << " fold " << fold;
        EXPECT_EQ(FindText(text.data(), text.data() + text.size() - 1, prepared),
                  length >= 30 ? text.data() + length - 30 : nullptr)
            << length << " fold " << fold;
      }
    }
  });
}

TEST(FindTextTest, FoldingMatchesOnlyWhatTheConversionWouldMake) {
  struct Case {
    const char* name;
    std::string text;
    std::string s;
    bool found;
  } const kCases[] = {
      {"lower text, upper string", "xx hello", "HELLO", true},
      {"mixed case text", "xx HeLLo", "HELLO", true},
      {"lower-case letter in the string matches nothing", "hello", "hELLO", false},
      {"case bit alone is no letter: @ is not `", "`", "@", false},
      {"[ is not {", "{", "[", false},
      {"bytes above 0x7F are not folded", "\xE1", "\xC1", false},
      {"digits and marks exact",
       "a1\xFE"
       "b",
       "A1\xFE"
       "B",
       true},
      {"one letter", "....q", "Q", true},
      {"empty string occurs nowhere", "abc", "", false},
  };
  trawl::testing::ForEachCpuPath([&](cpu::Path) {
    for (const Case& c : kCases) {
      EXPECT_EQ(Contains(c.text, Needle(c.s, true)), c.found) << c.name;
      // Long texts take the vector loops.
      const std::string padded = std::string(200, '.') + c.text + std::string(100, '.');
      EXPECT_EQ(Contains(padded, Needle(c.s, true)), c.found) << c.name << ", padded";
    }
  });
}

TEST(ByteRankTest, RareBytesRankBelowCommonOnes) {
  EXPECT_GT(ByteRank(' '), ByteRank('e'));
  EXPECT_GT(ByteRank('e'), ByteRank('z'));
  EXPECT_GT(ByteRank('e'), ByteRank('E'));
  EXPECT_GT(ByteRank('z'), ByteRank('\x01'));
}

}  // namespace
}  // namespace zovix
