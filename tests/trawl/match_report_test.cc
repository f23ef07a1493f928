// ReportHits on chosen hits: the paged report's header, prefixes,
// truncation and cutting to the width, and the raw report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/trawl/match_literal.h"
#include "trawl/command.h"

namespace trawl {
namespace {

using testing::JoinLines;

const std::string kMarker = "(!! Line truncated !!)";

class MatchReportTest : public ::testing::Test {
 protected:
  void SetUp() override { command_.AttachUtilityBlock(); }

  // Runs ReportHits and gives what it printed.
  std::string Report(const std::vector<std::string>& tags, const std::string& key,
                     const std::vector<std::string>& lines, int64_t width, bool raw = false,
                     const std::string& location = "ORDERS") {
    command_.SetFlag('R', raw);
    command_.ReadFlags();
    SearchState& st = command_.state();
    st.key = key;
    st.location = location;
    st.unfolded_record = JoinLines(lines);
    // The hits as the match finder hands them over, written here as line
    // tags: "000000" for the key, otherwise the line number plus one.
    st.key_hit = false;
    st.hit_lines.clear();
    for (const std::string& tag : tags) {
      const int64_t n = std::stoll(tag) - 1;
      if (n < 0) {
        st.key_hit = true;
      } else {
        st.hit_lines.push_back({n, testing::LiteralLineStart(st.unfolded_record.str(), n)});
      }
    }
    st.width = width;
    host_.ForgetRecorded();
    command_.ReportHits();
    return host_.out();
  }

  testing::FakeHost host_;
  Command command_{host_};
};

// The printed lines of a report without its blank line and header.
std::vector<std::string> HitPieces(const std::string& out) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    pieces.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  if (pieces.size() >= 2 && pieces[0].empty() && pieces[1].rfind("For record ", 0) == 0) {
    pieces.erase(pieces.begin(), pieces.begin() + 2);
  }
  return pieces;
}

// The text of one hit put back together from its pieces, each checked for
// its prefix.
std::string Reassemble(const std::vector<std::string>& pieces, const std::string& prefix) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string want = i == 0 ? prefix : "     ";
    EXPECT_EQ(pieces[i].substr(0, want.size()), want) << "piece " << i;
    text += pieces[i].substr(want.size());
  }
  return text;
}

TEST_F(MatchReportTest, PiecesFitTheWidthAndEveryWidthMakesProgress) {
  struct Case {
    int64_t width;
    std::string out;
  };
  const std::string kNarrow = "0003 a\n     b\n     c\n     d\n     e\n";
  const Case kCases[] = {
      {-1, kNarrow},
      {0, kNarrow},
      {1, kNarrow},
      {2, kNarrow},
      {3, kNarrow},
      {4, kNarrow},
      {5, kNarrow},
      {6, kNarrow},
      {7, "0003 ab\n     cd\n     e\n"},
      {9, "0003 abcd\n     e\n"},
      {10, "0003 abcde\n"},
      {33, "0003 abcde\n"},
      {80, "0003 abcde\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Report({"000004"}, "", {"x", "y", "abcde"}, c.width, false, ""), c.out)
        << "width " << c.width;
  }
}

TEST_F(MatchReportTest, LinesOverTheCutGetTheMarker) {
  struct Case {
    size_t length;
    bool marked;
  };
  const Case kCases[] = {{1023, false}, {1024, false}, {1025, true}, {3000, true}};
  for (const Case& c : kCases) {
    std::string line;
    for (size_t i = 0; i < c.length; ++i) line.push_back(static_cast<char>('a' + i % 26));
    for (const int64_t width : {int64_t{33}, int64_t{80}}) {
      const std::vector<std::string> pieces = HitPieces(Report({"000002"}, "K", {line}, width));
      const std::string expected = c.marked ? kMarker + line.substr(0, 1024) : line;
      EXPECT_EQ(Reassemble(pieces, "0001 "), expected) << c.length << " at width " << width;
      for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), static_cast<size_t>(width)) << c.length << " at width " << width;
      }
    }
  }
}

TEST_F(MatchReportTest, TwoThousandCharacterLineAtWidth79PrintsFifteenLines) {
  std::string line;
  for (int i = 0; i < 2000; ++i) line.push_back(static_cast<char>('0' + i % 10));
  const std::vector<std::string> pieces =
      HitPieces(Report({"000006"}, "K", {"1", "2", "3", "4", line}, 79));
  ASSERT_EQ(pieces.size(), 15u);
  EXPECT_EQ(pieces[0], "0005 " + kMarker + line.substr(0, 52));
  for (size_t i = 1; i < 14; ++i) {
    EXPECT_EQ(pieces[i], "     " + line.substr(52 + (i - 1) * 74, 74)) << "piece " << i;
  }
  EXPECT_EQ(pieces[14], "     " + line.substr(1014, 10));
}

TEST_F(MatchReportTest, PagedLayout) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    std::string key;
    std::string location;
    std::vector<std::string> lines;
    std::string out;
  };
  const Case kCases[] = {
      {"key first, then lines",
       {"000000", "000002", "000004"},
       "K1",
       "ORDERS",
       {"one", "two", "three"},
       "\nFor record K1 in file ORDERS\n0000 K1\n0001 one\n0003 three\n"},
      {"header keeps the key, the hit text shows it",
       {"000000"},
       "K\xFD"
       "x\x01",
       "D",
       {},
       "\nFor record K\xFD"
       "x\x01 in file D\n0000 K]x.\n"},
      {"non-printable bytes of a line",
       {"000002"},
       "K",
       "D",
       {"a\x01"
        "b\xFD"
        "c\xFC"
        "d\x7F\x80\xFF"},
       "\nFor record K in file D\n0001 a.b]c\\d...\n"},
      {"UTF-8 text shown as it is",
       {"000002"},
       "K",
       "D",
       {"caf\xC3\xA9 \xC3"},
       "\nFor record K in file D\n0001 caf\xC3\xA9 .\n"},
      {"tabs shown as single spaces, in the header too",
       {"000000", "000002"},
       "K\tA",
       "D\tB",
       {"\tuint64_t\tino;"},
       "\nFor record K A in file D B\n0000 K A\n0001  uint64_t ino;\n"},
      {"empty key and location: no blank line, no header",
       {"000002"},
       "",
       "",
       {"abc"},
       "0001 abc\n"},
      {"empty key only", {"000002"}, "", "D", {"abc"}, "\nFor record  in file D\n0001 abc\n"},
      {"empty location only", {"000002"}, "K", "", {"abc"}, "\nFor record K in file \n0001 abc\n"},
      {"line numbers of five digits",
       {"010001"},
       "",
       "",
       std::vector<std::string>(10000, "z"),
       "10000 z\n"},
      {"last line without a final mark",
       {"000002", "000003"},
       "",
       "",
       {"a", "b"},
       "0001 a\n0002 b\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Report(c.tags, c.key, c.lines, 79, false, c.location), c.out) << c.name;
  }
}

TEST_F(MatchReportTest, PiecesCountDisplayColumnsAndNeverSplitACharacter) {
  const std::string e = "\xC3\xA9";         // one column, two bytes
  const std::string wide = "\xE4\xB8\xAD";  // two columns, three bytes
  const std::string acute = "\xCC\x81";     // combining: no column
  std::string e60;
  for (int i = 0; i < 60; ++i) e60 += e;
  struct Case {
    const char* name;
    std::string line;
    int64_t width;
    std::vector<std::string> texts;  // the text of each piece, prefix left off
  };
  const Case kCases[] = {
      {"60 two-byte characters at width 39", e60, 39, {e60.substr(0, 68), e60.substr(68)}},
      {"wide characters two columns each",
       wide + wide + wide + "ab",
       10,
       {wide + wide, wide + "ab"}},
      {"a combining mark stays with its letter", "abcd" + acute + "ef", 9, {"abcd" + acute, "ef"}},
  };
  for (const Case& c : kCases) {
    const std::vector<std::string> pieces = HitPieces(Report({"000002"}, "K", {c.line}, c.width));
    ASSERT_EQ(pieces.size(), c.texts.size()) << c.name;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].substr(5), c.texts[i]) << c.name << " piece " << i;
    }
  }
}

TEST_F(MatchReportTest, TheLineCutKeepsWholeCharacters) {
  const std::string wide = "\xE4\xB8\xAD";
  // 1,022 letters, then a three-byte character across the 1,024th byte.
  const std::string line = std::string(1022, 'y') + wide + "tail";
  const std::vector<std::string> pieces = HitPieces(Report({"000002"}, "K", {line}, 80));
  EXPECT_EQ(Reassemble(pieces, "0001 "), kMarker + std::string(1022, 'y'));
}

TEST_F(MatchReportTest, KeyTextBeyondTheRestLimitIsNotPrinted) {
  std::string key(100'100, 'k');
  for (size_t i = 0; i < key.size(); i += 7) key[i] = 'q';
  const std::vector<std::string> pieces = HitPieces(Report({"000000"}, key, {}, 80));
  EXPECT_EQ(Reassemble(pieces, "0000 "), key.substr(0, 75 + 99'999));
}

TEST_F(MatchReportTest, RawLines) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    std::string key;
    std::vector<std::string> lines;
    std::string out;
  };
  std::vector<std::string> twelve = {"1", "2", "3", "4",  "5",  "6",
                                     "7", "8", "9", "10", "11", "line twelve"};
  const std::string long_line(3000, 'w');
  const Case kCases[] = {
      {"key and line 12", {"000000", "000013"}, "X", twelve, "X:0:\nX:12:line twelve\n"},
      {"key beginning with $ is left out", {"000000", "000002"}, "$X", {"a"}, ""},
      {"$ elsewhere in the key is printed", {"000002"}, "A$B", {"a"}, "A$B:1:a\n"},
      {"whole lines, whatever the width", {"000002"}, "K", {long_line}, "K:1:" + long_line + "\n"},
      {"non-printable bytes become dots",
       {"000002"},
       "K\x01\xFD",
       {"a\x01"
        "b\xFD"
        "c\xFC\x7F\x80"},
       "K..:1:a.b.c...\n"},
      {"UTF-8 text shown as it is",
       {"000002"},
       "K\xC3\xA9",
       {"\xC3\xA9\xC3"},
       "K\xC3\xA9:1:\xC3\xA9.\n"},
      {"empty key", {"000003"}, "", {"a", "b"}, ":2:b\n"},
      {"tabs kept, other controls dotted",
       {"000002"},
       "K\t1",
       {"\tint\x01"
        "a;"},
       "K\t1:1:\tint.a;\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Report(c.tags, c.key, c.lines, 10, true), c.out) << c.name;
  }
}

}  // namespace
}  // namespace trawl
