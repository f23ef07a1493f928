// The output for programs, the command's part: for every candidate with a
// hit, a begin object, one match object per hit line (and one for a key
// that holds a string), and an end object; each carries the item's fields.
//
// The objects are built in one scratch line each, the item's fields once
// per item, and handed to PrintLine whole. Lines, keys and paths go out as
// their exact bytes (json_text.h). The hits inside a line are found again
// in that line alone, every occurrence of every string, so the finder's
// work over the whole record stays as it is in the other forms.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "trawl/command.h"
#include "trawl/json_output.h"
#include "trawl/json_text.h"
#include "trawl/shown_text.h"

namespace trawl {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

void Command::StartJsonOutput() {
  // Programs read the output: no pause for a key between pages.
  host_.SetPagePause(false);
  auto run = std::make_unique<JsonRun>(host_);
  json_ = std::make_unique<JsonScratch>();
  json_->tally = &run->tally();  // the host keeps run to the end of the run
  host_.SetOutputEcho(std::move(run));
}

SearchTally Command::TakeTally() {
  if (json_ == nullptr) return {};
  return std::exchange(*json_->tally, SearchTally{});
}

void Command::AddTally(const SearchTally& tally) {
  if (json_ != nullptr) *json_->tally += tally;
}

void Command::JsonSearch() {
  SearchState& st = state_;
  SearchTally& tally = *json_->tally;
  ++tally.items_searched;
  tally.bytes_searched +=
      static_cast<int64_t>(st.record_lent ? st.lent_record.size() : st.record.size());
  LineSearch();
  if (st.key_hit || !st.hit_lines.empty()) ReportJson();
}

void Command::FindSubmatches(std::string_view text) {
  std::vector<Submatch>& found = json_->submatches;
  found.clear();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (prepared_->as_set) {
    // Every occurrence the set gives, less those that overlap an earlier
    // one of the same string, as one string's search by itself would skip.
    std::vector<size_t>& next_start = json_->next_start;
    std::vector<uint32_t>& touched = json_->touched;
    if (next_start.size() < prepared_->set.size()) next_start.resize(prepared_->set.size(), 0);
    struct Occurrences final : zovix::StringSet::Visitor {
      Occurrences(const zovix::StringSet& strings, const char* text_begin, JsonScratch& scratch)
          : set(strings), base(text_begin), json(scratch) {}
      bool OnHit(const char* start, uint32_t index) override {
        const auto from = static_cast<size_t>(start - base);
        // One past the end of the string's last occurrence kept, 0 for none.
        size_t& after_last = json.next_start[index];
        if (after_last == 0) {
          json.touched.push_back(index);
        } else if (from + 1 < after_last) {
          return true;  // inside the string's last occurrence kept
        }
        const size_t to = from + set.string(index).size();
        after_last = to + 1;
        json.submatches.push_back({from, to, index});
        return true;
      }
      const zovix::StringSet& set;
      const char* base;
      JsonScratch& json;
    } occurrences(prepared_->set, begin, *json_);
    prepared_->set.Search(begin, end, occurrences);
    for (const uint32_t index : touched) next_start[index] = 0;
    touched.clear();
  } else {
    uint32_t index = 0;
    for (const zovix::Needle& needle : prepared_->needles) {
      const size_t length = needle.text().size();
      if (!needle.never() && length <= text.size()) {
        for (const char* p = begin; const char* hit = zovix::FindText(p, end, needle);
             p = hit + length) {
          const auto from = static_cast<size_t>(hit - begin);
          found.push_back({from, from + length, index});
        }
      }
      ++index;
    }
  }
  // One string's occurrences rise; several strings' are put in order of
  // where they start, then of the string.
  if (prepared_->as_set || prepared_->needles.size() > 1) {
    std::sort(found.begin(), found.end(), [](const Submatch& a, const Submatch& b) {
      return a.start != b.start ? a.start < b.start : a.string < b.string;
    });
  }
}

std::string_view Command::StringData(uint32_t index) {
  std::vector<std::string>& written = json_->string_data;
  if (written.empty()) {
    // Once per command: every string as the objects write it.
    const size_t count = prepared_->as_set ? prepared_->set.size() : prepared_->needles.size();
    written.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      AppendJsonData(written[i],
                     prepared_->as_set ? prepared_->set.string(i) : prepared_->needles[i].text());
    }
  }
  return written[index];
}

void Command::ReportJson() {
  const SearchState& st = state_;
  JsonScratch& json = *json_;
  SearchTally& tally = *json.tally;

  // The item's fields: a plain file and a folder by their path as walked,
  // a record by its file and key.
  std::string& item = json.item;
  item.clear();
  std::string_view kind = "record";
  if (st.path_type == PathType::kPlainFile) {
    kind = "file";
    item.append("\"path\":");
    if (st.location_dot) {
      AppendJsonData(item, st.key.view());
    } else {
      // The walk has cut the path at its last "/" into location and key.
      std::string& path = json.line;
      path.assign(st.location.view());
      path.push_back('/');
      path.append(st.key.view());
      AppendJsonData(item, path);
    }
  } else if (st.path_type == PathType::kDirectory || st.path_type == PathType::kLinkedDirectory) {
    kind = "folder";
    item.append("\"path\":");
    AppendJsonData(item, st.key.view());
  } else {
    item.append("\"file\":");
    AppendJsonData(item, st.location.view());
    item.append(",\"key\":");
    AppendJsonData(item, st.key.view());
  }

  std::string& line = json.line;
  line.assign("{\"type\":\"begin\",\"data\":{\"kind\":\"");
  line.append(kind);
  line.append("\",");
  line.append(item);
  line.append("}}");
  host_.PrintLine(line);

  int64_t matches = 0;
  // One match object: the key (line number 0) or a line, where it starts in
  // the record, its bytes, and every occurrence of every string in it.
  // A plain file's record holds its line feeds and marks swapped: a line
  // feed inside a line is a mark byte of the file, given back as it was.
  std::string unswapped;
  const bool swapped = st.path_type == PathType::kPlainFile;
  auto print_match = [&](int64_t number, std::string_view text, const size_t* offset) {
    if (swapped && number != 0 && text.find('\n') != std::string_view::npos) {
      unswapped.assign(text);
      std::replace(unswapped.begin(), unswapped.end(), '\n', zovix::AM);
      text = unswapped;
    }
    FindSubmatches(text);
    line.assign("{\"type\":\"match\",\"data\":{");
    line.append(item);
    line.append(",\"line_number\":");
    AppendJsonInteger(line, number);
    if (offset != nullptr) {
      line.append(",\"absolute_offset\":");
      AppendJsonInteger(line, static_cast<int64_t>(*offset));
    }
    line.append(",\"lines\":");
    AppendJsonData(line, text);
    line.append(",\"submatches\":[");
    bool first = true;
    for (const Submatch& hit : json.submatches) {
      line.append(first ? "{\"match\":" : ",{\"match\":");
      first = false;
      if (prepared_->fold) {
        AppendJsonData(line, text.substr(hit.start, hit.end - hit.start));
      } else {
        // Without folding the bytes that hit are the string itself.
        line.append(StringData(hit.string));
      }
      line.append(",\"start\":");
      AppendJsonInteger(line, static_cast<int64_t>(hit.start));
      line.append(",\"end\":");
      AppendJsonInteger(line, static_cast<int64_t>(hit.end));
      line.append(",\"string\":");
      AppendJsonInteger(line, hit.string);
      line.push_back('}');
    }
    line.append("]}}");
    matches += static_cast<int64_t>(json.submatches.size());
    host_.PrintLine(line);
  };
  if (st.key_hit) print_match(0, st.key.view(), nullptr);
  const std::string_view record = st.unfolded_record.view();
  for (const HitLine& hit : st.hit_lines) {
    print_match(hit.number, LineAt(record, hit.start), &hit.start);
  }

  const int64_t lines = static_cast<int64_t>(st.hit_lines.size()) + (st.key_hit ? 1 : 0);
  ++tally.items_matched;
  tally.matched_lines += lines;
  tally.matches += matches;
  line.assign("{\"type\":\"end\",\"data\":{");
  line.append(item);
  line.append(",\"stats\":{\"bytes_searched\":");
  AppendJsonInteger(line, static_cast<int64_t>(record.size()));
  line.append(",\"matched_lines\":");
  AppendJsonInteger(line, lines);
  line.append(",\"matches\":");
  AppendJsonInteger(line, matches);
  line.append("}}}");
  host_.PrintLine(line);
}

void JsonRun::ForErrorLine(std::string_view error_line, std::string& line) {
  ++errors_;
  line.assign("{\"type\":\"error\",\"data\":{\"message\":");
  AppendJsonData(line, error_line);
  line.append("}}");
}

void JsonRun::AtEnd(std::string& line) {
  const int64_t elapsed = std::max<int64_t>(host_.ElapsedNanoseconds(), 0);
  const int64_t seconds = elapsed / kNanosPerSecond;
  const int64_t nanos = elapsed % kNanosPerSecond;
  char human[48];
  std::snprintf(human, sizeof human, "%" PRId64 ".%06" PRId64 "s", seconds, nanos / 1000);
  line.assign("{\"type\":\"summary\",\"data\":{\"schema_version\":");
  AppendJsonInteger(line, kJsonSchemaVersion);
  line.append(",\"elapsed_total\":{\"secs\":");
  AppendJsonInteger(line, seconds);
  line.append(",\"nanos\":");
  AppendJsonInteger(line, nanos);
  line.append(",\"human\":\"");
  line.append(human);
  line.append("\"},\"stats\":{\"items_searched\":");
  AppendJsonInteger(line, tally_.items_searched);
  line.append(",\"items_matched\":");
  AppendJsonInteger(line, tally_.items_matched);
  line.append(",\"matched_lines\":");
  AppendJsonInteger(line, tally_.matched_lines);
  line.append(",\"matches\":");
  AppendJsonInteger(line, tally_.matches);
  line.append(",\"bytes_searched\":");
  AppendJsonInteger(line, tally_.bytes_searched);
  line.append(",\"errors\":");
  AppendJsonInteger(line, errors_);
  line.append("}}}");
}

}  // namespace trawl
