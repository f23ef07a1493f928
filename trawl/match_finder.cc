// The match finder: whether, and in which lines, the search strings occur in
// one candidate (key, record, location).
//
// List mode prints the candidate's one list line itself. Line mode notes
// whether a string occurs in the key and collects every line of the record
// that holds a string, as its number and where it starts, in ascending line
// order, and hands them to ReportHits.
//
// The line scan keeps its working copy as a position and an end inside one
// buffer (see ScanLines), counts lines from the previous hit on, folds case
// inside the search instead of converting the record, and keeps "no line
// twice" with one bit per line, so a candidate costs time linear in its size
// for each string and no allocation per hit beyond the growing hit list.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "trawl/command.h"
#include "trawl/match_scan.h"
#include "trawl/shown_text.h"
#include "values/value_ops.h"

namespace trawl {

namespace {

constexpr int kBitsPerWord = 64;

// Above this many strings one pass over a candidate for all of them costs
// less than one fast pass per string.
constexpr size_t kMostStringsSearchedOneByOne = 32;

// A plain file is binary when its first block, as a read gives it, holds a
// NUL byte: text holds none, and grep tells binary files the same way.
constexpr size_t kBinaryProbeBytes = 64 * 1024;

}  // namespace

void Command::PrepareSearchStrings() {
  auto prepared = std::make_shared<PreparedSearch>();
  prepared->strings.assign(state_.strings.view());
  prepared->fold = flags_.case_fold;
  prepared->count = state_.string_count;
  // string_count strings, one per attribute; any the text lacks are "",
  // which occur nowhere.
  std::vector<std::string_view> strings;
  strings.reserve(static_cast<size_t>(std::max<int64_t>(prepared->count, 0)));
  const std::string_view all = prepared->strings.view();
  size_t at = 0;
  for (int64_t i = 0; i < prepared->count; ++i) {
    std::string_view s;
    if (at <= all.size()) {
      const size_t mark = all.find(zovix::AM, at);
      const size_t stop = mark == std::string_view::npos ? all.size() : mark;
      s = all.substr(at, stop - at);
      at = stop + 1;
    }
    strings.push_back(s);
  }
  for (const std::string_view s : strings) {
    prepared->longest = std::max(prepared->longest, s.size());
    const bool line_feed = s.find('\n') != std::string_view::npos;
    prepared->holds_line_feed.push_back(line_feed ? 1 : 0);
    prepared->any_line_feed = prepared->any_line_feed || line_feed;
  }
  prepared->line_feeds_irrelevant =
      all.find('\n') == std::string_view::npos && all.find(zovix::AM) == std::string_view::npos;
  prepared->as_set = strings.size() > kMostStringsSearchedOneByOne;
  if (prepared->as_set) {
    prepared->set = zovix::StringSet(std::move(strings), prepared->fold);
  } else {
    for (const std::string_view s : strings) prepared->needles.emplace_back(s, prepared->fold);
  }
  prepared_ = std::move(prepared);
}

bool Command::PreparedIsCurrent() const {
  if (prepared_ == nullptr) return false;
  if (shares_prepared_) return true;
  return prepared_->count == state_.string_count && prepared_->fold == flags_.case_fold &&
         prepared_->strings.size() == state_.strings.size();
}

bool Command::KeepsLineFeeds() const {
  return PreparedIsCurrent() && prepared_->line_feeds_irrelevant;
}

void Command::SearchEntry() {
  // Set-up leaves the printer off; every search switches it on again so that
  // all of its output goes there.
  if (flags_.printer) host_.SetPrinter(1);
  if (!PreparedIsCurrent()) PrepareSearchStrings();
  if (json_ != nullptr) {
    JsonSearch();
    return;
  }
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
  // Under flag C the needles fold the text as they search it: neither the
  // key nor the record is converted.
  const std::string_view key = st.key.view();
  const std::string_view record = st.record_lent ? st.lent_record : st.record.view();
  // A record its load watch searched as it was read is not searched again.
  bool watched_hit = false;
  const bool watched = !st.record_lent && first_hit_watch_.TakeVerdict(record, watched_hit);
  const bool hit =
      AnyStringIn(key) ||
      (watched ? watched_hit : AnyStringIn(record, st.path_type == PathType::kPlainFile));
  if (!hit) return;
  CallCounted(&Command::EmitHeadingOnce);
  report_line_.clear();
  // A folder's key is its path, as is its location: the path is listed
  // once, as it names the folder. Standard input has its name alone.
  const bool folder =
      st.path_type == PathType::kDirectory || st.path_type == PathType::kLinkedDirectory;
  if (!st.standard_input && !folder) {
    report_line_.append(st.location.view());
    report_line_.push_back('/');
  }
  report_line_.append(st.key.view());
  TabsToSpaces(report_line_.data(), report_line_.size());
  host_.PrintLine(report_line_.view());
}

bool Command::AnyStringIn(std::string_view text, bool file_lines) const {
  const bool skip = file_lines && prepared_->any_line_feed;
  if (prepared_->as_set) {
    if (!skip) return prepared_->set.ContainsAny(text);
    struct Any final : zovix::StringSet::Visitor {
      const std::vector<char>& holds_line_feed;
      bool found = false;
      explicit Any(const std::vector<char>& h) : holds_line_feed(h) {}
      bool OnHit(const char*, uint32_t index) override {
        found = holds_line_feed[index] == 0;
        return !found;
      }
    } any(prepared_->holds_line_feed);
    prepared_->set.Search(text.data(), text.data() + text.size(), any);
    return any.found;
  }
  for (size_t i = 0; i < prepared_->needles.size(); ++i) {
    if (skip && prepared_->holds_line_feed[i] != 0) continue;
    if (Contains(text, prepared_->needles[i])) return true;
  }
  return false;
}

bool Command::FirstHitIn(std::string_view text, size_t& at, size_t& length) const {
  if (prepared_ == nullptr) return false;  // nothing prepared: nothing to find
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* first = nullptr;
  if (prepared_->as_set) {
    // The set visits occurrences by rising start: the first is the one.
    struct First final : zovix::StringSet::Visitor {
      const char* start = nullptr;
      uint32_t index = 0;
      const Command& command;
      explicit First(const Command& c) : command(c) {}
      bool OnHit(const char* s, uint32_t i) override {
        if (!command.Searchable(i)) return true;
        start = s;
        index = i;
        return false;
      }
    } visitor(*this);
    prepared_->set.Search(begin, end, visitor);
    first = visitor.start;
    if (first != nullptr) length = prepared_->set.string(visitor.index).size();
  }
  for (size_t i = 0; i < prepared_->needles.size(); ++i) {
    const zovix::Needle& needle = prepared_->needles[i];
    if (!Searchable(i)) continue;
    // Only what starts before the best so far can be better.
    const char* const stop = first == nullptr ? end : std::min(end, first + needle.text().size());
    if (const char* hit = zovix::FindText(begin, stop, needle);
        hit != nullptr && (first == nullptr || hit < first)) {
      first = hit;
      length = needle.text().size();
    }
  }
  if (first == nullptr) return false;
  at = static_cast<size_t>(first - begin);
  return true;
}

LoadWatch* Command::WatchForLoad() {
  first_hit_watch_.Forget();
  return KeepsLineFeeds() ? &first_hit_watch_ : nullptr;
}

bool Command::FirstHitWatch::Enough(std::string_view loaded, size_t fresh, bool done) {
  // Each block is searched just after its read, while its bytes are still
  // in the processor's cache, up to the first hit. A later block is
  // searched from where a string ending in it could start.
  if (fresh == loaded.size()) hit_ = false;
  if (!hit_) {
    const size_t from = loaded.size() - fresh;
    const size_t longest = command_.prepared_->longest;
    const size_t back = std::min(from, longest > 0 ? longest - 1 : 0);
    hit_ = command_.AnyStringIn(loaded.substr(from - back));
  }
  data_ = loaded.data();
  size_ = loaded.size();
  decided_ = hit_ || done;
  // List mode needs no more than the first hit; line mode reads on.
  return hit_ && command_.flags_.list;
}

bool Command::FirstHitWatch::NeedsWholeFile() const { return !command_.flags_.list; }

// A string that ends in a block starts at most its length less one before.
size_t Command::FirstHitWatch::Overlap() const {
  const size_t longest = command_.prepared_->longest;
  return longest > 0 ? longest - 1 : 0;
}

bool Command::FirstHitWatch::TakeVerdict(std::string_view record, bool& hit) {
  const bool mine = decided_ && record.data() == data_ && record.size() == size_;
  decided_ = false;
  hit = hit_;
  return mine;
}

void Command::LineSearch() {
  SearchState& st = state_;
  // A file loaded with its line feeds that holds no string, in its key or
  // its content, has nothing to report; one that does has its lines marked
  // now.
  if (std::exchange(st.record_unmarked, false)) {
    bool watched_hit = false;
    const bool watched = first_hit_watch_.TakeVerdict(st.record.view(), watched_hit);
    const bool hit = watched ? watched_hit : AnyStringIn(st.record.view());
    if (!hit && !AnyStringIn(st.key.view())) {
      st.key_hit = false;
      st.hit_lines.clear();
      st.line_base = 0;
      st.unfolded_record.bytes().swap(st.record.bytes());
      st.record.clear();
      return;
    }
    zovix::SwapLineFeedsAndMarks(st.record.data(), st.record.size());
  }
  // The record is consumed by the search: it becomes unfolded_record without
  // a copy, and the scan works on views into that buffer (or its folded copy).
  // A lent record is searched where it lies and copied only when it has
  // hits for the report to print.
  std::string_view text;
  if (st.record_lent) {
    text = st.lent_record;
    st.unfolded_record.clear();
  } else {
    st.unfolded_record.bytes().swap(st.record.bytes());
    st.record.clear();
    text = st.unfolded_record.view();
  }

  // Under flag C the needles fold the text as they search it.
  const std::string_view key = st.key.view();

  st.key_hit = false;
  st.binary = st.path_type == PathType::kPlainFile &&
              std::memchr(text.data(), '\0', std::min(text.size(), kBinaryProbeBytes)) != nullptr;
  std::vector<HitLine>& hits = st.hit_lines;
  hits.clear();
  auto by_number = [](const HitLine& a, const HitLine& b) { return a.number < b.number; };
  st.line_base = 0;
  if (prepared_->as_set) {
    const zovix::StringSet& set = prepared_->set;
    st.key_hit = set.ContainsAny(key);
    // line_base ends as the last string's own scan leaves it: its last line.
    const auto last = static_cast<uint32_t>(set.size() - 1);
    ScanLinesOfSet(text, set, kScanWindow, set_scratch_,
                   [&](int64_t line, const char* line_start, uint32_t index) {
                     if (!Searchable(index)) return;
                     if (index == last) st.line_base = line;
                     if (!hits.empty() && hits.back().number == line) return;
                     hits.push_back({line, static_cast<size_t>(line_start - text.data())});
                   });
    // The report reads a lent record's hit lines from the copy, as below.
    if (st.record_lent && (st.key_hit || !hits.empty())) st.unfolded_record.assign(text);
    return;
  }
  for (size_t index = 0; index < prepared_->needles.size(); ++index) {
    const zovix::Needle& needle = prepared_->needles[index];
    // An empty string occurs nowhere: no key hit, no line, line_base 0.
    if (!st.key_hit && Contains(key, needle)) st.key_hit = true;
    if (!Searchable(index)) {
      st.line_base = 0;  // as the scan of a string found nowhere leaves it
      continue;
    }
    const size_t found_before = hits.size();
    st.line_base = ScanLines(text, needle, kScanWindow, [&](int64_t line, const char* line_start) {
      const auto word = static_cast<size_t>(line / kBitsPerWord);
      const uint64_t bit = uint64_t{1} << (line % kBitsPerWord);
      // Lines of one scan rise by at least one per hit, so the set grows
      // geometrically and rarely.
      if (word >= line_seen_.size()) line_seen_.resize(word + 1);
      if ((line_seen_[word] & bit) != 0) return;
      line_seen_[word] |= bit;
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
  if (st.record_lent && (st.key_hit || !hits.empty())) st.unfolded_record.assign(text);
}

void Command::ReclaimRecordBuffer() {
  SearchState& st = state_;
  if (st.record_lent) return;
  // The larger buffer takes the next load: the line search has moved the
  // loaded one to unfolded_record, the list search has left it in record.
  if (st.unfolded_record.bytes().capacity() > st.record.bytes().capacity()) {
    st.record.bytes().swap(st.unfolded_record.bytes());
  }
  st.record.clear();
  st.unfolded_record.clear();
}

void Command::FindHitSpans(std::string_view text, size_t offset) {
  hit_spans_.clear();
  // Under flag C the needles fold the text as they search it.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (prepared_->as_set) {
    // Every occurrence of every string: the spans may overlap, which the
    // joining below takes care of.
    struct Spans final : zovix::StringSet::Visitor {
      Spans(const Command& c, const zovix::StringSet& strings, const char* text_begin,
            size_t moved_by, std::vector<zovix::HighlightSpan>& spans_out)
          : command(c), set(strings), base(text_begin), offset(moved_by), out(spans_out) {}
      bool OnHit(const char* start, uint32_t index) override {
        if (!command.Searchable(index)) return true;
        const auto from = offset + static_cast<size_t>(start - base);
        out.push_back({from, from + set.string(index).size(), zovix::Highlight::kHit});
        return true;
      }
      const Command& command;
      const zovix::StringSet& set;
      const char* base;
      size_t offset;
      std::vector<zovix::HighlightSpan>& out;
    } spans(*this, prepared_->set, begin, offset, hit_spans_);
    prepared_->set.Search(begin, end, spans);
  }
  for (size_t i = 0; i < prepared_->needles.size(); ++i) {
    const zovix::Needle& needle = prepared_->needles[i];
    const size_t length = needle.text().size();
    if (needle.never() || length > text.size() || !Searchable(i)) continue;
    for (const char* p = begin; const char* hit = zovix::FindText(p, end, needle);
         p = hit + length) {
      const auto from = offset + static_cast<size_t>(hit - begin);
      hit_spans_.push_back({from, from + length, zovix::Highlight::kHit});
    }
  }
  // One string's spans rise and stand apart; several strings' may cross.
  std::sort(hit_spans_.begin(), hit_spans_.end(),
            [](const auto& a, const auto& b) { return a.begin < b.begin; });
  size_t kept = 0;
  for (const zovix::HighlightSpan& span : hit_spans_) {
    if (kept > 0 && span.begin <= hit_spans_[kept - 1].end) {
      hit_spans_[kept - 1].end = std::max(hit_spans_[kept - 1].end, span.end);
    } else {
      hit_spans_[kept++] = span;
    }
  }
  hit_spans_.resize(kept);
}

}  // namespace trawl
