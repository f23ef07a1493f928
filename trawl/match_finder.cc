// The match finder: whether, and in which lines, the search strings occur in
// one candidate (key, record, location).
//
// List mode prints the candidate's one list line itself. Line mode notes
// whether a string occurs in the key and collects every line of the record
// that holds a string, as its number and where it starts, in ascending line
// order, and hands them to ReportHits.
//
// The line scan keeps its working copy as a position and an end inside one
// buffer (see ScanLines), counts lines from the previous hit on, folds the
// record once per candidate rather than once per string, and keeps "no line
// twice" with one bit per line, so a candidate costs time linear in its size
// for each string and no allocation per hit beyond the growing hit list.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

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
  if (flags_.printer) host_.SetPrinter(1);
  if (flags_.list) {
    ListSearch();
    return;
  }
  LineSearch();
  if (!state_.key_hit && state_.hit_lines.empty()) return;
  ReportHits();
}

void Command::ListSearch() {
  SearchState& st = state_;
  const bool fold = flags_.case_fold;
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
  // The record is consumed by the search: it becomes unfolded_record without
  // a copy, and the scan works on views into that buffer (or its folded copy).
  st.unfolded_record.bytes().swap(st.record.bytes());
  st.record.clear();

  std::string_view text = st.unfolded_record.view();
  std::string_view key = st.key.view();
  if (flags_.case_fold) {
    FoldUpper(text, folded_record_);
    text = folded_record_.view();
    FoldUpper(key, folded_key_);
    key = folded_key_.view();
  }

  st.key_hit = false;
  std::vector<HitLine>& hits = st.hit_lines;
  hits.clear();
  auto by_number = [](const HitLine& a, const HitLine& b) { return a.number < b.number; };
  size_t at = 0;
  for (int64_t i = 0; i < st.string_count; ++i) {
    // An empty string occurs nowhere: no key hit, no line, line_base 0.
    const std::string_view s = NextAttribute(st.strings.view(), at);
    if (!st.key_hit && Contains(key, s)) st.key_hit = true;
    const size_t found_before = hits.size();
    st.line_base = ScanLines(text, s, kScanWindow, [&](int64_t line, const char* line_start) {
      const auto word = static_cast<size_t>(line / kBitsPerWord);
      const uint64_t bit = uint64_t{1} << (line % kBitsPerWord);
      // Lines of one scan rise by at least one per hit, so the set grows
      // geometrically and rarely.
      if (word >= line_seen_.size()) line_seen_.resize(word + 1);
      if ((line_seen_[word] & bit) != 0) return;
      line_seen_[word] |= bit;
      // Folding keeps every byte in its place, so an offset into the folded
      // text is the same offset into unfolded_record.
      hits.push_back({line, static_cast<size_t>(line_start - text.data())});
    });
    // One string's lines rise; merging them with the lines of the strings
    // before keeps the whole list in line order.
    if (found_before > 0 && hits.size() > found_before) {
      merged_hits_.resize(hits.size());
      std::merge(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(found_before),
                 hits.begin() + static_cast<std::ptrdiff_t>(found_before), hits.end(),
                 merged_hits_.begin(), by_number);
      hits.swap(merged_hits_);
    }
  }
  for (const HitLine& hit : hits) line_seen_[static_cast<size_t>(hit.number / kBitsPerWord)] = 0;
}

}  // namespace trawl
