// The one substring search, exact and folded, on every code path, against
// std::string::find over the text (folded with the literal conversion).
#include "values/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
  // In "abab..." every other start passes the quick test on the needle's
  // two rarest bytes (its b, and an a 29 before) and fails at its second
  // byte, so the search gives up on its filter within the first few hundred
  // bytes and hands over to its linear fallback, which under folding folds
  // the text 64 KiB at a time. The hit is placed before the hand-over, in
  // the first chunk, at every offset across the first chunk's end (where
  // that lies depends on the path's block size), in a later chunk, and
  // nowhere.
  constexpr size_t kChunk = size_t{64} << 10;
  std::vector<size_t> offsets = {0, 1, 100, 1001, 40'000, 150'001};
  for (size_t at = kChunk - 32; at < kChunk + 1024; ++at) offsets.push_back(at);
  trawl::testing::ForEachCpuPath([&](cpu::Path) {
    for (const bool fold : {false, true}) {
      const std::string placed = std::string(29, 'a') + "ba";
      const std::string needle = fold ? Upper(placed) : placed;
      const Needle prepared(needle, fold);
      std::string text;
      for (int i = 0; i < 100'000; ++i) text += "ab";
      const char* begin = text.data();
      ASSERT_EQ(FindText(begin, begin + text.size(), prepared), nullptr) << "fold " << fold;
      for (const size_t at : offsets) {
        const std::string kept = text.substr(at, placed.size());
        text.replace(at, placed.size(), placed);
        // Twenty-nine a's in a row occur only in the placed copy.
        ASSERT_EQ(FindText(begin, begin + text.size(), prepared), begin + at)
            << "at " << at << " fold " << fold;
        ASSERT_EQ(FindText(begin, begin + at + placed.size() - 1, prepared), nullptr)
            << "cut end, at " << at << " fold " << fold;
        text.replace(at, placed.size(), kept);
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
      {"a and z, the ends of the range, fold", "xx az", "AZ", true},
      {"a alone", "....a", "A", true},
      {"z alone", "....z", "Z", true},
      {"lower-case a in the string matches nothing", "aZ AZ az", "aZ", false},
      {"lower-case z in the string matches nothing", "Az AZ az", "Az", false},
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
