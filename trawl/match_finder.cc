// The match finder: whether, and in which lines, the search strings occur in
// one candidate (key, record, location).
//
// List mode prints the candidate's one list line itself. Line mode collects
// one line tag for the key and one for every line of the record that holds a
// string, and hands them, in ascending line order, to ReportHits.
//
// The line scan keeps its working copy as a position and an end inside one
// buffer (see ScanLines), counts lines from the previous hit on, folds the
// record once per candidate rather than once per string, and keeps "no tag
// twice" with one bit per line, so a candidate costs time linear in its size
// for each string and no allocation per hit beyond the growing tag list.
#include <algorithm>
#include <string_view>

#include "trawl/command.h"
#include "trawl/match_scan.h"

namespace trawl {

namespace {

constexpr int kBitsPerWord = 64;

// The attribute of an AM-separated list that begins at offset `at`; moves
// `at` on to the next one. "" past the end.
std::string_view NextAttribute(std::string_view list, size_t& at) {
  if (at > list.size()) return {};
  const size_t mark = list.find(zovix::AM, at);
  const size_t stop = mark == std::string_view::npos ? list.size() : mark;
  const std::string_view attribute = list.substr(at, stop - at);
  at = stop + 1;
  return attribute;
}

}  // namespace

void Command::SearchEntry() {
  // Set-up leaves the printer off; every search switches it on again so that
  // all of its output goes there.
  if (Flag('P')) host_.SetPrinter(1);
  if (Flag('L')) {
    ListSearch();
    return;
  }
  LineSearch();
  // LineSearch builds hit_lines already sorted: the key tag first, then the
  // lines in ascending numeric order, which for tags of six digits is their
  // byte order and stays line order for longer tags too.
  if (state_.hit_lines.empty()) return;
  ReportHits();
}

void Command::ListSearch() {
  SearchState& st = state_;
  const bool fold = Flag('C');
  std::string_view key = st.key.view();
  if (fold) {
    FoldUpper(key, folded_key_);
    key = folded_key_.view();
  }
  std::string_view record = st.record.view();
  bool record_ready = !fold;  // folded when flag C asks for it
  bool hit = false;
  size_t at = 0;
  for (int64_t i = 0; i < st.string_count && !hit; ++i) {
    const std::string_view s = NextAttribute(st.strings.view(), at);
    if (s.empty()) continue;
    if (Contains(key, s)) {
      hit = true;
      break;
    }
    if (!record_ready) {
      // Folded at most once per candidate, and only when a key test fails.
      FoldUpper(record, folded_record_);
      record = folded_record_.view();
      record_ready = true;
    }
    hit = Contains(record, s);
  }
  if (!hit) return;
  CallCounted(&Command::EmitHeadingOnce);
  report_line_.clear();
  report_line_.append(st.location.view());
  report_line_.push_back('/');
  report_line_.append(st.key.view());
  host_.PrintLine(report_line_.view());
}

void Command::LineSearch() {
  SearchState& st = state_;
  st.hit_lines.clear();
  // The record is consumed by the search: it becomes unfolded_record without
  // a copy, and the scan works on views into that buffer (or its folded copy).
  st.unfolded_record.bytes().swap(st.record.bytes());
  st.record.clear();

  std::string_view text = st.unfolded_record.view();
  std::string_view key = st.key.view();
  if (Flag('C')) {
    FoldUpper(text, folded_record_);
    text = folded_record_.view();
    FoldUpper(key, folded_key_);
    key = folded_key_.view();
  }

  hit_numbers_.clear();
  bool key_hit = false;
  int strings_with_hits = 0;
  size_t at = 0;
  for (int64_t i = 0; i < st.string_count; ++i) {
    // An empty string occurs nowhere: no key hit, no line, line_base 0.
    const std::string_view s = NextAttribute(st.strings.view(), at);
    if (!key_hit && Contains(key, s)) key_hit = true;
    const size_t found_before = hit_numbers_.size();
    st.line_base = ScanLines(text, s, kScanWindow, [this](int64_t line) {
      const auto word = static_cast<size_t>(line / kBitsPerWord);
      const uint64_t bit = uint64_t{1} << (line % kBitsPerWord);
      // Lines of one scan rise by at least one per hit, so the set grows
      // geometrically and rarely.
      if (word >= line_seen_.size()) line_seen_.resize(word + 1);
      if ((line_seen_[word] & bit) != 0) return;
      line_seen_[word] |= bit;
      hit_numbers_.push_back(line);
    });
    if (hit_numbers_.size() > found_before) ++strings_with_hits;
  }

  // One string's lines come in rising order; several strings' are merged by
  // reading the set back in bit order. Either way the set is left clear.
  if (strings_with_hits > 1) {
    const int64_t highest = *std::max_element(hit_numbers_.begin(), hit_numbers_.end());
    hit_numbers_.clear();
    const auto last_word = static_cast<size_t>(highest / kBitsPerWord);
    for (size_t word = 0; word <= last_word; ++word) {
      for (uint64_t bits = line_seen_[word]; bits != 0; bits &= bits - 1) {
        hit_numbers_.push_back(static_cast<int64_t>(word) * kBitsPerWord + __builtin_ctzll(bits));
      }
      line_seen_[word] = 0;
    }
  } else {
    for (const int64_t line : hit_numbers_)
      line_seen_[static_cast<size_t>(line / kBitsPerWord)] = 0;
  }

  // A tag is the line number plus one, so that 000000 is free for the key.
  zovix::DynArray& tags = st.hit_lines;
  tags.reserve((hit_numbers_.size() + 1) * (kTagDigits + 1));
  if (key_hit) tags.append(kKeyTag);
  for (const int64_t line : hit_numbers_) {
    if (!tags.empty()) tags.push_back(zovix::AM);
    AppendNumber(tags, line + 1, kTagDigits);
  }
}

}  // namespace trawl
