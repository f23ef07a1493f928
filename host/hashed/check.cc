// The full integrity check behind zvx check: every checksum, every pointer,
// every key in the group its hash names, the counts in the header, and no
// two extents (live or free) overlapping. The writer runs the same check,
// less the records' own bytes, before it changes a file.
#include "host/hashed/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/hashed/file_state.h"
#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"

namespace zovix::hashed {
namespace {

using namespace format;

// What a check reads and how far it goes.
struct Scope {
  // The records' own bytes: each key and inline record against its
  // checksum and its key in the group its hash names, each large record
  // read and tested against its checksum.
  bool record_bytes;
  size_t max_problems;  // stop after this many
};
constexpr Scope kFullCheck = {true, 200};
// The writer needs the first problem only, and every extent's place and
// the counts, but not the records' bytes: a record whose bytes are damaged
// costs the readers that record, and the writer refuses its group when it
// loads it.
constexpr Scope kLayoutCheck = {false, 1};

// A key as the check's lines name it.
std::string Quoted(std::string_view key) {
  std::string out = "'";
  out.append(key);
  out.push_back('\'');
  return out;
}

// The most groups a file of this load can have. A writer merges groups
// back while the load fills fewer than half of them, and Reserve makes no
// more than the records it is told of will fill, so a file past four times
// that (and past 2^20 groups, a directory of 64 KiB) was made by no writer.
// A writer must refuse it: its directory, written out whole at every
// commit, would cost memory and file space out of all proportion to what
// the file holds.
uint64_t MostGroupsFor(const FileState& st) {
  constexpr uint64_t kAlwaysAllowed = uint64_t{1} << 20;
  const uint64_t by_load = 4 * (st.slot.load / (kSplitLoadBytes / 2) + 1);
  return std::max({kAlwaysAllowed, by_load, uint64_t{st.pre.modulo}});
}

struct Span {
  uint64_t offset;
  uint64_t length;
  std::string what;
};

class Checker {
 public:
  Checker(const OpenFile& file, const FileState& st, Scope scope,
          std::vector<std::string>* problems)
      : file_(file), st_(st), scope_(scope), problems_(problems) {}

  void Run() {
    spans_.push_back({st_.slot.top.offset, st_.slot.top.length, "directory"});
    CheckFreeList();
    // Pages whose groups are all empty hold nothing to check.
    for (uint64_t page = st_.top.NextUsed(0); page < st_.top.size() && !Full();
         page = st_.top.NextUsed(page + 1)) {
      CheckPage(page);
    }
    if (records_ != st_.slot.records) {
      Problem("header counts " + std::to_string(st_.slot.records) + " records, groups hold " +
              std::to_string(records_));
    }
    if (load_ != st_.slot.load) Problem("header load does not match the groups");
    // A writer splits until load fits its groups, so more is not a state
    // any commit leaves (and a writer would split for ever on it).
    if (st_.slot.load > st_.slot.groups * kSplitLoadBytes) {
      Problem("header load is more than its groups hold");
    }
    if (st_.slot.groups > MostGroupsFor(st_)) {
      Problem("header names " + std::to_string(st_.slot.groups) +
              " groups, far more than its records could have made");
    }
    if (st_.slot.seq == UINT64_MAX) Problem("header commit number is at its limit");
    CheckOverlaps();
  }

  // A read that failed is not damage: the check reports it as such.
  const Status& io_error() const { return io_error_; }
  // The free list as the file holds it, once the check has run.
  std::vector<FreeExtent>& free_list() { return free_list_; }

 private:
  bool Full() const { return problems_->size() >= scope_.max_problems; }
  void Problem(std::string line) {
    if (!Full()) problems_->push_back(std::move(line));
  }
  void Problem(const Status& s) {
    if (s.code() == Status::Code::kIoError && io_error_.ok()) io_error_ = s;
    Problem(s.message());
  }

  void CheckFreeList() {
    const Ref& ref = st_.slot.free;
    if (ref.none()) {
      if (st_.slot.free_bytes != 0) Problem("header counts free bytes but has no free list");
      return;
    }
    std::string bytes;
    Status s = ReadExtent(file_, Limit(st_), ref, "free-space list", &bytes);
    if (!s.ok()) return Problem(s);
    if (!DecodeFree(bytes, &free_list_)) return Problem("free-space list is damaged");
    spans_.push_back({ref.offset, ref.length, "free-space list"});
    // Sorted, apart and never empty: the writer merges what touches, and a
    // list that breaks this was not written by it.
    for (size_t i = 0; i < free_list_.size(); ++i) {
      const FreeExtent& e = free_list_[i];
      uint64_t prev_end = 0;
      if (e.length == 0) {
        Problem("free-space list holds an empty extent");
      } else if (i > 0 && e.offset < free_list_[i - 1].offset) {
        Problem("free-space list is not in address order");
      } else if (i > 0 &&
                 !__builtin_add_overflow(free_list_[i - 1].offset, free_list_[i - 1].length,
                                         &prev_end) &&
                 prev_end == e.offset) {
        Problem("free-space list holds two extents that touch");
      } else {
        continue;
      }
      break;
    }
    uint64_t sum = 0;
    bool overflow = false;
    for (const FreeExtent& e : free_list_) {
      overflow = overflow || __builtin_add_overflow(sum, e.length, &sum);
      spans_.push_back({e.offset, e.length, "free space"});
    }
    if (overflow || sum != st_.slot.free_bytes) {
      Problem("free-space list does not match the header");
    }
  }

  void CheckPage(uint64_t page) {
    const Ref& ref = st_.top[page];
    std::vector<Ref> refs(kDirFanout);
    if (!ref.none()) {
      const std::string what = "directory page " + std::to_string(page);
      std::string bytes;
      Status s = ref.length == kDirExtentBytes
                     ? ReadExtent(file_, Limit(st_), ref, Label("directory page", page), &bytes)
                     : Status::Corruption(what + " has a bad length");
      if (!s.ok()) return Problem(s);
      if (!DecodeRefs(bytes, kTagDir, page, kDirFanout, &refs)) {
        return Problem(what + " is damaged");
      }
      spans_.push_back({ref.offset, ref.length, what});
    }
    for (uint64_t i = 0; i < kDirFanout && !Full(); ++i) {
      const uint64_t g = page * kDirFanout + i;
      if (g >= st_.slot.groups) {
        if (!refs[i].none())
          Problem("directory page " + std::to_string(page) + " points to a group past the last");
        continue;
      }
      if (!refs[i].none()) CheckGroup(g, refs[i]);
    }
  }

  void CheckGroup(uint64_t g, const Ref& ref) {
    const std::string what = "group " + std::to_string(g);
    std::string bytes;
    Status s = ReadGroupExtent(file_, Limit(st_), ref, g, &bytes);
    if (!s.ok()) return Problem(s);
    std::vector<EntryView> entries;
    std::string why;
    if (!DecodeGroup(bytes, g, ref.crc, &entries, &why, scope_.record_bytes)) return Problem(why);
    if (entries.empty()) Problem(what + " is stored but empty");
    spans_.push_back({ref.offset, ref.length, what});
    for (const EntryView& e : entries) {
      ++records_;
      load_ += EntryBytes(e.key.size(), e.kind == kKindSeparate, e.record_length);
      if (scope_.record_bytes) {
        if (!e.intact()) {
          // The key's own bytes may be what is damaged; it is still the
          // best name the file gives for the record a reader will miss.
          Problem(what + " holds a damaged record, key " + Quoted(e.key) +
                  " (key or data checksum mismatch)");
          continue;
        }
        if (GroupOf(HashKey(st_.pre.seed, e.key), st_.pre.modulo, st_.slot.level, st_.slot.split) !=
            g) {
          Problem(what + " holds key " + Quoted(e.key) + ", which belongs to another group");
        }
      }
      if (e.kind != kKindSeparate) continue;
      const std::string rwhat = "record " + Quoted(e.key) + " of " + what;
      if (!RefInBounds(Limit(st_), e.separate)) {
        Problem(rwhat + " points outside the file");
        continue;
      }
      spans_.push_back({e.separate.offset, e.separate.length, rwhat});
      if (!scope_.record_bytes) continue;
      // A piece at a time: a record's claim costs no memory, and its bytes
      // over a hole are not read.
      const Status read = VerifyRecordExtent(file_, Limit(st_), e.separate, rwhat.c_str());
      if (!read.ok()) Problem(read);
    }
  }

  void CheckOverlaps() {
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return a.offset < b.offset; });
    uint64_t reach = kDataStart;
    const Span* last = nullptr;
    for (const Span& sp : spans_) {
      uint64_t end = 0;
      if (sp.offset < kDataStart || __builtin_add_overflow(sp.offset, sp.length, &end) ||
          end > st_.slot.end) {
        Problem(sp.what + " lies outside the data region");
        continue;
      }
      if (sp.offset < reach && last != nullptr) Problem(sp.what + " overlaps " + last->what);
      if (end > reach) {
        reach = end;
        last = &sp;
      }
    }
    if (st_.file_size < st_.slot.end) Problem("file is shorter than its allocation mark");
  }

  OpenFile file_;
  const FileState& st_;
  const Scope scope_;
  std::vector<std::string>* problems_;
  std::vector<Span> spans_;
  Status io_error_;
  uint64_t records_ = 0;
  uint64_t load_ = 0;
  std::vector<FreeExtent> free_list_;
};

}  // namespace

Status VerifyLayout(const OpenFile& file, const FileState& st, std::vector<FreeExtent>* free_list) {
  std::vector<std::string> problems;
  Checker checker(file, st, kLayoutCheck, &problems);
  checker.Run();
  if (!checker.io_error().ok()) return checker.io_error();
  if (!problems.empty()) return Status::Corruption(problems.front());
  free_list->swap(checker.free_list());
  return Status::Ok();
}

Status CheckFile(const std::string& path, std::vector<std::string>* problems,
                 std::vector<std::string>* notes, OsCalls* calls) {
  // The check holds the reader lock, taken before it reads the header, so
  // no writer reuses the space of the commit it checks. Where the lock
  // cannot be taken, a writer that commits while the check runs may reuse
  // space the check is still reading. That is not damage: when the header
  // has moved on, the check starts again on the newer commit, as a reader
  // would.
  constexpr int kAttempts = 5;
  problems->clear();
  OsCalls* os = CallsOr(calls);
  int fd = -1;
  Status s = OpenStoreFile(os, path, O_RDONLY, &fd);
  if (!s.ok()) return s;
  const OpenFile file{os, fd};
  const bool locked = HoldReaderLock(file);
  std::vector<std::string> found_notes;
  for (int attempt = 1;; ++attempt) {
    problems->clear();
    found_notes.clear();
    FileState st;
    s = LoadFileState(file, &st);
    if (!s.ok()) {
      if (s.IsCorruption()) problems->push_back(s.message());
      break;
    }
    if (!st.other_valid) {
      char b[kSlotBytes] = {};
      const uint64_t off = kSlotOffset[1 - st.active];
      const bool blank = ReadFull(file, b, kSlotBytes, off) &&
                         std::all_of(b, b + kSlotBytes, [](char c) { return c == 0; });
      if (!blank) {
        // An interrupted commit leaves exactly this; so can damage to the
        // newest slot, which cannot be told apart from it.
        found_notes.push_back(
            "one header slot does not decode (a write that was interrupted, "
            "or damage); the file is at commit " +
            std::to_string(st.slot.seq));
      }
    }
    Checker checker(file, st, kFullCheck, problems);
    checker.Run();
    if (!checker.io_error().ok()) {
      problems->clear();
      s = checker.io_error();
      break;
    }
    if (problems->empty()) break;
    if (locked || CurrentCommit(file, st.pre.modulo) == st.slot.seq) {
      s = Status::Corruption(problems->front());
      break;
    }
    if (attempt == kAttempts) {
      problems->clear();
      found_notes.clear();
      s = Status::Busy(
          "the file was written to during every attempt to check it; "
          "check it again when it is not being written");
      break;
    }
  }
  file.os->Close(file.fd);
  if (notes != nullptr) notes->insert(notes->end(), found_notes.begin(), found_notes.end());
  return s;
}

}  // namespace zovix::hashed
