// The match finder and report inside a whole run, through the real host:
// what a user sees after the page heading in each output form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/temp_tree.h"
#include "tests/trawl/match_literal.h"

namespace trawl {
namespace {

using testing::RunOptions;
using testing::RunTrawl;

// What follows the page heading: from the first empty line on. A run
// without a heading is returned whole.
std::string AfterHeading(const std::string& out) {
  const size_t blank = out.find("\n\n");
  if (out.rfind("trawl ", 0) != 0 || blank == std::string::npos) return out;
  return out.substr(blank + 1);
}

// List mode searches a plain file as loaded when no string holds a line
// feed, and as lines when one does: a string with a line feed never spans
// two lines, in any mode.
TEST(MatchCommandTest, ListModeFindsWhatTheLinesHold) {
  testing::TempTree tree;
  tree.Create("two.txt", "alpha\nbeta\n");
  tree.Create("mark.txt", "gam\xFEma\n");
  RunOptions options;
  options.working_directory = tree.root();
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string out;
  };
  const std::vector<Case> kCases = {
      {"plain string", {"-l", "beta", "two.txt"}, "./two.txt\n"},
      {"folded", {"-l", "-c", "BETA", "two.txt"}, "./two.txt\n"},
      {"line feed inside the string", {"-l", "alpha\nbeta", "two.txt"}, ""},
      {"line feed in paged mode too", {"alpha\nbeta", "two.txt"}, ""},
      {"a mark in a file ends no line", {"-l", "ma", "mark.txt"}, "./mark.txt\n"},
      // Line mode loads a file with its line feeds and marks its lines only
      // once a string is found in it or in its name. Only a line feed ends
      // a line of a plain file: the mark byte is text, shown as ".".
      {"a mark in a file ends no line in line mode",
       {"-r", "ma", "mark.txt"},
       "mark.txt:0:\nmark.txt:1:gam.ma\n"},
      {"a hit in the name alone", {"-r", "mark", "mark.txt"}, "mark.txt:0:\n"},
      // The record holds a line feed where the file holds the mark byte: a
      // string holding a line feed still finds nothing in a file's lines.
      {"a line feed in the string never finds the mark byte", {"-l", "gam\nma", "mark.txt"}, ""},
      {"nor in line mode", {"-r", "gam\nma", "mark.txt"}, ""},
      {"a hit in neither", {"-r", "delta", "two.txt", "mark.txt"}, ""},
  };
  for (const Case& c : kCases) {
    const auto r = RunTrawl(c.words, options);
    EXPECT_EQ(AfterHeading(r.out), c.out) << c.name;
  }
}

// A plain file is read in blocks (64 KiB, then 128 KiB, then 256 KiB each),
// each searched as it comes, up to the first hit; list mode stops reading
// there, line mode reads on and marks the lines. A string just before,
// across and just after each block's edge, at the very end, cut by a line
// feed, or nowhere: each file is listed, and its lines reported, exactly
// as the literal model finds the string in its lines, for one string or
// many (searched one by one or as a set), folded or not.
TEST(MatchCommandTest, FilesReadInBlocksGiveWhatTheLiteralModelFinds) {
  constexpr size_t kSize = 400'000;
  constexpr size_t kNowhere = kSize;
  // Around the first two edges, 64 KiB and 64 + 128 KiB: ending at the edge,
  // across it by one byte and by five, just after it; then across the line
  // feed at 65,599.
  const size_t kPlaces[] = {0,       65'530,  65'531,  65'535, 65'536,    196'602,
                            196'603, 196'607, 196'608, 65'597, kSize - 6, kNowhere};
  testing::TempTree tree;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    std::string content(kSize, 'x');
    for (size_t at = 99; at < kSize; at += 100) content[at] = '\n';
    // Even files hold the string as it is typed, odd ones in mixed case.
    if (kPlaces[i] != kNowhere) content.replace(kPlaces[i], 6, i % 2 == 0 ? "needle" : "NeEdLe");
    const std::string name = "f" + std::to_string(10 + i) + ".txt";
    tree.Create("t/" + name, content);
    files.emplace_back(name, content);
  }
  std::vector<std::string> fillers;
  for (int i = 0; i < 40; ++i) fillers.push_back("QZ" + std::to_string(i) + "QZ");
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    bool fold;
    bool typed;  // under flag I, as typed lines
  };
  std::vector<std::string> many = fillers;
  many.push_back("needle");
  std::vector<std::string> many_folded = fillers;
  many_folded.push_back("NEEDLE");
  // Every string 6 bytes or more: the set tests sampled positions only.
  std::vector<std::string> many_long = {"needle"};
  for (int i = 0; i < 40; ++i) many_long.push_back("QZ" + std::to_string(i) + "QZQZ");
  std::vector<std::string> many_long_folded = many_long;
  many_long_folded.front() = "NEEDLE";
  const Case kCases[] = {
      {"one string", {"needle"}, false, false},
      {"one string, folded", {"NEEDLE"}, true, false},
      {"a string longer than the overlap", {"needlex"}, false, false},
      {"many strings", many, false, true},
      {"many strings, folded", many_folded, true, true},
      {"many strings of 6 bytes or more", many_long, false, true},
      {"many strings of 6 bytes or more, folded", many_long_folded, true, true},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> words = {"-s", "-l"};
    if (c.fold) words.push_back("-c");
    RunOptions options;
    options.working_directory = tree.root();
    if (c.typed) {
      words.push_back("-i");
      std::string typed;
      for (const std::string& s : c.strings) typed += s + "\n";
      options.input = typed + "\n";
    } else {
      words.push_back(c.strings.front());
    }
    words.push_back("t");
    std::string want;
    std::string want_lines;  // raw form: key and line number of each hit
    for (const auto& [name, content] : files) {
      std::string record = content;
      std::replace(record.begin(), record.end(), '\n', testing::kAm);
      const std::string tags = testing::LiteralLineSearch(c.strings, name, record, c.fold, kSize);
      if (tags.empty()) continue;
      want += "t/" + name + "\n";
      // The model tags the key 0 and line n as n + 1; the raw form shows
      // the key as line 0.
      for (const std::string& tag : testing::SplitAttributes(tags)) {
        const long long n = std::stoll(tag);
        want_lines += "t/" + name + ":" + std::to_string(n == 0 ? 0 : n - 1) + "\n";
      }
    }
    const auto r = RunTrawl(words, options);
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(AfterHeading(r.out), want) << c.name;

    words.erase(std::find(words.begin(), words.end(), "-l"));
    words.insert(words.begin(), "-r");
    const auto lines = RunTrawl(words, options);
    EXPECT_EQ(lines.err, "") << c.name << ", line mode";
    std::string got_lines;
    for (size_t at = 0; at < lines.out.size();) {
      const size_t end = lines.out.find('\n', at);
      const std::string line = lines.out.substr(at, end - at);
      got_lines += line.substr(0, line.find(':', line.find(':') + 1)) + "\n";
      at = end == std::string::npos ? lines.out.size() : end + 1;
    }
    EXPECT_EQ(got_lines, want_lines) << c.name << ", line mode";
  }
}

TEST(MatchCommandTest, OutputFormsOfOneRun) {
  testing::TempTree tree;
  const std::string long_line(2000, 'w');
  tree.Create("notes.txt", "say hello\nnothing\nHello again\n" + long_line + "hello\n");
  tree.Create("$notes.txt", "hello\n");
  RunOptions options;
  options.working_directory = tree.root();
  options.environment = {{"COLUMNS", "80"}, {"ZOVIX_TITLE", "Zovix"}, {"SOURCE_DATE_EPOCH", "0"}};

  // The line's hit lies past its first 1,024 bytes: the 1,024 bytes shown
  // are the line's last, which hold it (from 256 bytes before the hit, but
  // never past the line's end).
  const std::string shown = (long_line + "hello").substr(2005 - 1024);
  std::string long_report = "0004 (!! Line truncated !!)" + shown.substr(0, 52) + "\n";
  for (size_t from = 52; from < 1024; from += 74) {
    long_report += "     " + shown.substr(from, std::min<size_t>(74, 1024 - from)) + "\n";
  }
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string out;
  };
  const Case kCases[] = {
      {"paged",
       {"hello", "notes.txt"},
       "\nFor record notes.txt in file .\n0001 say hello\n" + long_report},
      {"paged, case folded",
       {"-c", "HELLO", "notes.txt"},
       "\nFor record notes.txt in file .\n0001 say hello\n0003 Hello again\n" + long_report},
      {"raw",
       {"-r", "hello", "notes.txt"},
       "notes.txt:1:say hello\nnotes.txt:4:" + long_line + "hello\n"},
      {"raw leaves $ keys out", {"-r", "hello", "$notes.txt"}, ""},
      {"list", {"-l", "hello", "notes.txt", "$notes.txt"}, "./notes.txt\n./$notes.txt\n"},
      {"nothing hits", {"absent", "notes.txt"}, ""},
  };
  for (const Case& c : kCases) {
    const testing::RunOutput got = RunTrawl(c.words, options);
    // Nothing reported is status 1, as grep has it.
    EXPECT_EQ(got.status, c.out.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
    EXPECT_EQ(AfterHeading(got.out), c.out) << c.name;
  }
}

}  // namespace
}  // namespace trawl
