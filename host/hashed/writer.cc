// The hashed-file writer: copy-on-write extents and an atomic header switch.
//
// A commit never overwrites anything the committed state uses. It writes
// the changed groups, directory pages, directory and free list to free
// space or past the allocation mark, syncs, then writes the new header into
// the slot that is not current and syncs again. Until that second write is
// complete the old slot is the newest valid one, so a crash or a failed
// write at any point leaves the file as before the call or as after it.
// Space that the committed state releases becomes free only in the new
// state, so it is never reused before the commit that frees it is durable.
//
// Readers keep their commit: a commit reuses free space only when no
// reader holds the reader lock (ReadersHoldLock), asked once per commit
// before its first extent is placed. A reader on commit C needs nothing
// that C + 1 reuses (only C's own free list, which C does not use); it is
// at risk from C + 2 on, and C + 2 is built after C + 1 was published, so
// after the reader read its slot and, before that, took its lock. While
// a reader holds it, new extents go past the allocation mark and nothing
// is given back at the end of the file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

#include "host/hashed/check.h"
#include "host/hashed/file_state.h"
#include "host/hashed/format.h"
#include "host/hashed/free_space.h"
#include "host/hashed/hashed_file.h"

namespace zovix::hashed {
namespace {

using namespace format;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// A record as the writer holds it while its group is being changed.
struct Entry {
  std::string key;
  std::string record;  // inline records only
  bool separate = false;
  Ref ref;  // separate records: where the bytes are
  uint32_t length = 0;
  uint64_t Bytes() const { return EntryBytes(key.size(), separate, length); }
};

struct Group {
  std::vector<Entry> entries;
  Ref old;  // the extent this group was read from (none for a new group)
};

struct DirPage {
  std::vector<Ref> refs;
  Ref old;
  bool dirty = false;
};

bool KeyLess(const Entry& e, std::string_view k) { return e.key < k; }

class FileWriter : public Writer {
 public:
  FileWriter(std::string path, OpenFile file, const WriterOptions& options)
      : path_(std::move(path)), file_(file), budget_(options.batch_memory_bytes) {}
  ~FileWriter() override {
    if (in_batch_ || changed_) Abort();
    file_.os->Close(file_.fd);  // releases the writer lock
  }

  Status Load();
  Status Put(std::string_view key, std::string_view record) override;
  Status PutFrom(std::string_view key, const std::function<int64_t(char*, size_t)>& next) override;
  Status Delete(std::string_view key) override;
  Status Begin() override;
  Status Commit() override;
  void Rollback() override { Abort(); }
  Status Reserve(uint64_t records, uint64_t bytes) override;
  uint64_t PlaceOf(std::string_view key) const override { return GroupFor(key); }
  Status Compact() override;
  // Loads every group and moves every large record, for a commit that
  // rewrites the whole file.
  Status RewriteAll();

 private:
  Status Ready();
  Status PutInner(std::string_view key, std::string_view record);
  // Puts e, whose record is in place (inline, or written to its extent),
  // into the group of e.key: replacing, inserting, then splitting.
  Status PlaceEntry(Entry e);
  // Writes next's bytes past the allocation mark, after head, into e as a
  // large record.
  Status StreamRecord(std::string_view head, const std::function<int64_t(char*, size_t)>& next,
                      Entry* e);
  Status DeleteInner(std::string_view key);
  // After a change: commits outside a batch, bounds memory inside one.
  Status Finish(Status s);
  Status CommitInner();
  // CommitInner, then, when the space it gave back leaves a large free tail,
  // one more commit that gives the tail back at once.
  Status CommitAndTrim();
  // Where the file could end if the directory and the free list moved to
  // lower free space: before the free extents and those two at its end.
  uint64_t TrimmableFrom() const;
  void Abort();

  uint64_t GroupFor(std::string_view key) const {
    return GroupOf(HashKey(st_.pre.seed, key), st_.pre.modulo, work_.level, work_.split);
  }
  Status LoadGroup(uint64_t g, Group** out);
  Status LoadDir(uint64_t page, DirPage** out);
  Status Split();
  Status Merge();
  // After a delete: undoes splits while the load fits well in fewer groups.
  Status Contract();
  // Writes the changed groups and drops them from memory, except keep
  // (the group being filled by ordered input stays until it is complete).
  Status WriteGroups(bool in_order, uint64_t keep = UINT64_MAX);

  // Space for a new extent: best fit, or (in_order) the next free space
  // after the previous in-order extent, so a large commit is laid out in
  // group order; past the allocation mark when nothing fits.
  uint64_t Allocate(uint64_t length, bool in_order);
  // Whether the commit being built may reuse free space and give back the
  // end of the file: asked of the readers once per commit.
  bool MayReuse();
  void Release(uint64_t offset, uint64_t length);
  void Release(const Ref& r) {
    if (!r.none()) Release(r.offset, r.length);
  }
  Status WriteAt(uint64_t offset, std::string_view bytes);
  Status FlushWrites();
  Status Sync();

  std::string path_;
  OpenFile file_;
  uint64_t budget_;

  FileState st_;  // the committed state
  Slot work_;     // the state being built
  std::vector<Ref> top_;
  std::map<uint64_t, DirPage> dirs_;    // loaded directory pages (kept clean across commits)
  std::map<uint64_t, Group> groups_;    // changed groups
  uint64_t group_bytes_ = 0;            // entry bytes held in groups_
  FreeSpace free_;                      // free now: may be written over
  std::vector<FreeExtent> released_;    // used by the committed state, free after the commit
  std::map<uint64_t, uint64_t> fresh_;  // allocated since the last commit
  uint64_t last_group_ = UINT64_MAX;    // the group the last call changed
  uint64_t order_from_ = kDataStart;    // where the next in-order extent may go
  bool in_batch_ = false;
  bool changed_ = false;
  // Where a commit's extents go: as usual, all in address order from the
  // front, or all past the allocation mark.
  enum class Placement { kUsual, kInOrder, kAtEnd };
  Placement placement_ = Placement::kUsual;
  bool broken_ = false;  // the in-memory state must be reloaded
  // MayReuse's answer for the commit being built, once asked.
  enum class Reuse { kUnasked, kAllowed, kHeldByReaders };
  Reuse reuse_ = Reuse::kUnasked;

  // Write combining: consecutive extents go out in one pwrite.
  uint64_t buffer_offset_ = 0;
  std::string buffer_;
};

Status FileWriter::Load() {
  FileState st;
  Status s = LoadFileState(file_, &st);
  if (!s.ok()) return s;
  // A reader can use a file whose header counts or free list are wrong; a
  // writer cannot: it would split for ever on a wrong load, wrap the commit
  // number, or write new extents over live ones (a group, a large record of
  // a group it never loads) that the free list claims. So nothing is
  // changed until the file's structure verifies as zvx check verifies it.
  std::vector<FreeExtent> list;
  s = VerifyLayout(file_, st, &list);
  if (!s.ok()) return s;
  FreeSpace free;
  for (const FreeExtent& e : list) free.Add(e.offset, e.length);
  st_ = std::move(st);
  work_ = st_.slot;
  top_ = st_.top.Dense();
  free_ = std::move(free);
  dirs_.clear();
  groups_.clear();
  group_bytes_ = 0;
  released_.clear();
  fresh_.clear();
  buffer_.clear();
  order_from_ = kDataStart;
  changed_ = false;
  broken_ = false;
  reuse_ = Reuse::kUnasked;
  return Status::Ok();
}

bool FileWriter::MayReuse() {
  if (reuse_ == Reuse::kUnasked) {
    reuse_ = ReadersHoldLock(file_) ? Reuse::kHeldByReaders : Reuse::kAllowed;
  }
  return reuse_ == Reuse::kAllowed;
}

Status FileWriter::Ready() {
  if (!broken_) return Status::Ok();
  return Load();
}

void FileWriter::Abort() {
  in_batch_ = false;
  buffer_.clear();
  // The header on disk is the truth: reload it, then drop anything written
  // past its allocation mark.
  if (Load().ok()) {
    struct stat info;
    if (file_.os->Fstat(file_.fd, &info) == 0 &&
        static_cast<uint64_t>(info.st_size) > st_.slot.end) {
      (void)file_.os->Ftruncate(file_.fd, static_cast<off_t>(st_.slot.end));
    }
  } else {
    broken_ = true;
  }
}

uint64_t FileWriter::Allocate(uint64_t length, bool in_order) {
  uint64_t off = 0;
  const bool found =
      placement_ != Placement::kAtEnd && MayReuse() &&
      (in_order ? free_.TakeInOrder(&order_from_, length, &off) : free_.Take(length, &off));
  if (!found) {
    off = work_.end;
    work_.end += length;
  }
  fresh_[off] = length;
  return off;
}

void FileWriter::Release(uint64_t offset, uint64_t length) {
  auto it = fresh_.find(offset);
  if (it != fresh_.end() && it->second == length) {
    // Never part of a committed state: reusable at once.
    fresh_.erase(it);
    free_.Add(offset, length);
  } else {
    released_.push_back({offset, length});
  }
}

Status FileWriter::WriteAt(uint64_t offset, std::string_view bytes) {
  constexpr size_t kBufferLimit = size_t{1} << 20;
  if (!buffer_.empty() && offset != buffer_offset_ + buffer_.size()) {
    Status s = FlushWrites();
    if (!s.ok()) return s;
  }
  if (buffer_.empty()) buffer_offset_ = offset;
  if (bytes.size() >= kBufferLimit && buffer_.empty()) {
    buffer_.assign(bytes);  // one large write; FlushWrites sends it as it is
    return FlushWrites();
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferLimit) return FlushWrites();
  return Status::Ok();
}

Status FileWriter::FlushWrites() {
  const bool written = PwriteFully(*file_.os, file_.fd, buffer_.data(), buffer_.size(),
                                   static_cast<off_t>(buffer_offset_));
  buffer_.clear();
  if (!written) return Status::IoError(Errno("cannot write " + path_));
  return Status::Ok();
}

Status FileWriter::Sync() {
  Status s = FlushWrites();
  if (!s.ok()) return s;
  if (file_.os->Fdatasync(file_.fd) != 0) return Status::IoError(Errno("cannot sync " + path_));
  return Status::Ok();
}

Status FileWriter::LoadDir(uint64_t page, DirPage** out) {
  auto it = dirs_.find(page);
  if (it == dirs_.end()) {
    DirPage d;
    if (page < top_.size()) d.old = top_[page];
    if (d.old.none()) {
      d.refs.assign(kDirFanout, Ref{});
    } else {
      const std::string what = "directory page " + std::to_string(page);
      std::string bytes;
      if (d.old.length != kDirExtentBytes) return Status::Corruption(what + " has a bad length");
      Status s = FlushWrites();
      if (s.ok()) s = ReadExtent(file_, work_.end, d.old, Label("directory page", page), &bytes);
      if (!s.ok()) return s;
      if (!DecodeRefs(bytes, kTagDir, page, kDirFanout, &d.refs)) {
        return Status::Corruption(what + " is damaged");
      }
    }
    it = dirs_.emplace(page, std::move(d)).first;
  }
  *out = &it->second;
  return Status::Ok();
}

Status FileWriter::LoadGroup(uint64_t g, Group** out) {
  auto it = groups_.find(g);
  if (it != groups_.end()) {
    *out = &it->second;
    return Status::Ok();
  }
  DirPage* dir = nullptr;
  Status s = LoadDir(PageOf(g), &dir);
  if (!s.ok()) return s;
  Group group;
  group.old = dir->refs[SlotIn(g)];
  if (!group.old.none()) {
    const Label what("group", g);
    if (group.old.length > kMaxGroupExtentBytes) {
      return Status::Corruption(what.str() + " is too long");
    }
    std::string bytes;
    s = FlushWrites();
    if (s.ok()) s = ReadGroupExtent(file_, work_.end, group.old, g, &bytes);
    if (!s.ok()) return s;
    std::vector<EntryView> views;
    std::string why;
    if (!DecodeGroup(bytes, g, group.old.crc, &views, &why)) return Status::Corruption(why);
    for (const EntryView& v : views) {
      if (!v.intact()) return Status::Corruption(what.str() + " holds a damaged record");
      if (v.kind == kKindSeparate && (!RefInBounds(work_.end, v.separate) ||
                                      free_.Overlaps(v.separate.offset, v.separate.length))) {
        return Status::Corruption(what.str() + " points to a record in free space");
      }
    }
    group.entries.reserve(views.size());
    for (const EntryView& v : views) {
      Entry e;
      e.key.assign(v.key);
      e.separate = v.kind == kKindSeparate;
      e.length = v.record_length;
      if (e.separate) {
        e.ref = v.separate;
      } else {
        e.record.assign(v.inline_record);
      }
      group_bytes_ += e.Bytes();
      group.entries.push_back(std::move(e));
    }
  }
  *out = &groups_.emplace(g, std::move(group)).first->second;
  return Status::Ok();
}

Status FileWriter::Split() {
  if (work_.groups >= kMaxGroups) {
    return Status::InvalidArgument("the file has as many groups as it can hold");
  }
  const uint64_t m = uint64_t{st_.pre.modulo} << work_.level;
  const uint64_t from = work_.split;
  const uint64_t to = m + from;
  Group* src = nullptr;
  Status s = LoadGroup(from, &src);
  if (!s.ok()) return s;
  Group moved;
  std::vector<Entry> stay;
  for (Entry& e : src->entries) {
    if (HashKey(st_.pre.seed, e.key) % (2 * m) == from) {
      stay.push_back(std::move(e));
    } else {
      moved.entries.push_back(std::move(e));
    }
  }
  src->entries = std::move(stay);
  // The new group may be one a merge of this commit emptied: its old
  // extent is still to be released.
  groups_[to].entries = std::move(moved.entries);
  if (PageOf(to) >= top_.size()) top_.push_back(Ref{});
  if (++work_.split == m) {
    work_.split = 0;
    ++work_.level;
  }
  ++work_.groups;
  return Status::Ok();
}

Status FileWriter::Merge() {
  // Undoes the last split: the last group's entries go back into the group
  // they were split from.
  uint32_t level = work_.level;
  uint64_t split = work_.split;
  if (split == 0) {
    --level;
    split = uint64_t{st_.pre.modulo} << level;
  }
  --split;
  const uint64_t from = (uint64_t{st_.pre.modulo} << level) + split;
  Group* src = nullptr;
  Group* dst = nullptr;
  Status s = LoadGroup(from, &src);
  if (s.ok()) s = LoadGroup(split, &dst);
  if (!s.ok()) return s;
  std::vector<Entry> all;
  all.reserve(dst->entries.size() + src->entries.size());
  std::merge(
      std::make_move_iterator(dst->entries.begin()), std::make_move_iterator(dst->entries.end()),
      std::make_move_iterator(src->entries.begin()), std::make_move_iterator(src->entries.end()),
      std::back_inserter(all), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  dst->entries = std::move(all);
  src->entries.clear();
  work_.level = level;
  work_.split = split;
  --work_.groups;
  return Status::Ok();
}

Status FileWriter::Contract() {
  // Groups are merged back when the load would fill the groups left to
  // half their share, so that a file that was emptied shrinks back, and a
  // split and a merge never follow each other at one load.
  while (work_.groups > st_.pre.modulo && work_.load < (work_.groups - 1) * (kSplitLoadBytes / 2)) {
    Status s = Merge();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status FileWriter::PutInner(std::string_view key, std::string_view record) {
  Group* group = nullptr;
  last_group_ = GroupFor(key);
  Status s = LoadGroup(last_group_, &group);
  if (!s.ok()) return s;
  Entry e;
  e.key.assign(key);
  e.length = static_cast<uint32_t>(record.size());
  if (record.size() > kMaxInlineRecordBytes) {
    e.separate = true;
    e.ref = {Allocate(record.size(), false), e.length, Crc32c(record)};
    s = WriteAt(e.ref.offset, record);
    if (!s.ok()) return s;
  } else {
    e.record.assign(record);
  }
  return PlaceEntry(std::move(e));
}

Status FileWriter::PlaceEntry(Entry e) {
  Group* group = nullptr;
  last_group_ = GroupFor(e.key);
  Status s = LoadGroup(last_group_, &group);
  if (!s.ok()) return s;
  const std::string_view key = e.key;
  auto it = std::lower_bound(group->entries.begin(), group->entries.end(), key, KeyLess);
  if (it != group->entries.end() && it->key == key) {
    if (it->separate) Release(it->ref);
    work_.load -= it->Bytes();
    group_bytes_ -= it->Bytes();
    *it = std::move(e);
    work_.load += it->Bytes();
    group_bytes_ += it->Bytes();
  } else {
    work_.load += e.Bytes();
    group_bytes_ += e.Bytes();
    group->entries.insert(it, std::move(e));
    ++work_.records;
  }
  changed_ = true;
  while (work_.load > work_.groups * kSplitLoadBytes) {
    s = Split();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status FileWriter::DeleteInner(std::string_view key) {
  Group* group = nullptr;
  Status s = LoadGroup(GroupFor(key), &group);
  if (!s.ok()) return s;
  auto it = std::lower_bound(group->entries.begin(), group->entries.end(), key, KeyLess);
  if (it == group->entries.end() || it->key != key) return Status::NotFound("no such record");
  if (it->separate) Release(it->ref);
  work_.load -= it->Bytes();
  group_bytes_ -= it->Bytes();
  group->entries.erase(it);
  --work_.records;
  changed_ = true;
  return Contract();
}

Status FileWriter::Finish(Status s) {
  if (s.ok()) {
    if (!in_batch_) {
      s = CommitAndTrim();
    } else if (group_bytes_ > budget_) {
      s = WriteGroups(true, last_group_);
    }
  }
  if (!s.ok() && !s.IsNotFound()) Abort();
  return s;
}

Status FileWriter::Put(std::string_view key, std::string_view record) {
  if (key.empty()) return Status::InvalidArgument("the empty key is not allowed");
  if (key.size() > kMaxKeyBytes) {
    return Status::InvalidArgument("key is longer than " + std::to_string(kMaxKeyBytes) + " bytes");
  }
  if (record.size() > kMaxRecordBytes) {
    return Status::InvalidArgument("record is larger than " + std::to_string(kMaxRecordBytes) +
                                   " bytes");
  }
  Status s = Ready();
  if (!s.ok()) return s;
  return Finish(PutInner(key, record));
}

Status FileWriter::StreamRecord(std::string_view head,
                                const std::function<int64_t(char*, size_t)>& next, Entry* e) {
  // Past the mark, where nothing of any commit lies, so a reader's commit
  // is safe too; the mark moves only once the whole record is written.
  Status s = FlushWrites();
  if (!s.ok()) return s;
  const uint64_t start = work_.end;
  uint64_t length = 0;
  uint32_t crc = 0;
  constexpr size_t kPieceBytes = size_t{1} << 20;
  std::string piece(head);
  piece.resize(std::max(piece.size(), kPieceBytes));
  for (size_t have = head.size();;) {
    if (have > 0) {
      if (length + have > kMaxRecordBytes) {
        s = Status::InvalidArgument("record is larger than " + std::to_string(kMaxRecordBytes) +
                                    " bytes");
        break;
      }
      if (!PwriteFully(*file_.os, file_.fd, piece.data(), have, start + length)) {
        s = Status::IoError(Errno("cannot write " + path_));
        break;
      }
      crc = Crc32c(std::string_view(piece.data(), have), crc);
      length += have;
    }
    const int64_t n = next(piece.data(), piece.size());
    if (n < 0) {
      s = Status::IoError(Errno("cannot read the record"));
      break;
    }
    if (n == 0) break;
    have = static_cast<size_t>(n);
  }
  if (!s.ok()) {
    // Nothing refers to what was written: give it back.
    (void)file_.os->Ftruncate(file_.fd, static_cast<off_t>(start));
    return s;
  }
  work_.end = start + length;
  fresh_[start] = length;
  e->separate = true;
  e->length = static_cast<uint32_t>(length);
  e->ref = {start, e->length, crc};
  return Status::Ok();
}

Status FileWriter::PutFrom(std::string_view key,
                           const std::function<int64_t(char*, size_t)>& next) {
  if (key.empty()) return Status::InvalidArgument("the empty key is not allowed");
  if (key.size() > kMaxKeyBytes) {
    return Status::InvalidArgument("key is longer than " + std::to_string(kMaxKeyBytes) + " bytes");
  }
  Status s = Ready();
  if (!s.ok()) return s;
  // The first bytes tell an inline record, which is put as usual.
  std::string head(kMaxInlineRecordBytes + 1, '\0');
  size_t have = 0;
  while (have < head.size()) {
    const int64_t n = next(head.data() + have, head.size() - have);
    if (n < 0) return Status::IoError(Errno("cannot read the record"));
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  head.resize(have);
  if (have <= kMaxInlineRecordBytes) return Put(key, head);
  // The group first: a file that cannot take the record refuses it before
  // its bytes are read.
  Group* group = nullptr;
  s = LoadGroup(GroupFor(key), &group);
  Entry e;
  e.key.assign(key);
  if (s.ok()) {
    s = StreamRecord(head, next, &e);
    // Too large: what was written is given back, the batch goes on.
    if (s.code() == Status::Code::kInvalidArgument) return s;
  }
  if (s.ok()) s = PlaceEntry(std::move(e));
  return Finish(s);
}

Status FileWriter::Delete(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return Status::NotFound("no such record");
  Status s = Ready();
  if (!s.ok()) return s;
  return Finish(DeleteInner(key));
}

Status FileWriter::Reserve(uint64_t records, uint64_t bytes) {
  Status s = Ready();
  if (!s.ok()) return s;
  uint64_t target = 0;
  if (__builtin_mul_overflow(records, kEntryFixedBytes + kEntryRefBytes, &target) ||
      __builtin_add_overflow(target, bytes, &target) ||
      __builtin_add_overflow(target, work_.load, &target) ||
      target / kSplitLoadBytes >= kMaxGroups) {
    return Status::InvalidArgument("more than a hashed file can hold");
  }
  // Splits go through the groups in order, so a group written out to stay
  // within the memory bound is not touched again.
  while (s.ok() && target > work_.groups * kSplitLoadBytes) {
    s = Split();
    changed_ = true;
    if (s.ok() && group_bytes_ > budget_) s = WriteGroups(true);
  }
  return Finish(s);
}

Status FileWriter::Compact() {
  if (in_batch_) return Status::InvalidArgument("compact is not allowed inside a batch");
  Status s = Ready();
  // While readers keep their commits nothing can move to the front: the
  // copies would all go to the end and the file would grow, not shrink.
  if (s.ok() && !MayReuse()) {
    reuse_ = Reuse::kUnasked;
    return Status::Busy("the file is open for reading; compact it when its readers are done");
  }
  // Copy-on-write cannot slide an extent over its own old place, so the
  // records go to the end in one commit, then back to the front in address
  // order in the next, with a commit after each that frees the copy before
  // and gives the free tail back. Each step is an ordinary atomic commit;
  // the file grows by at most its contents meanwhile.
  for (Placement where : {Placement::kAtEnd, Placement::kInOrder}) {
    if (!s.ok()) break;
    placement_ = where;
    s = RewriteAll();
    if (s.ok()) s = CommitInner();
    placement_ = Placement::kInOrder;
    changed_ = true;  // then only the directory and the free list move
    if (s.ok()) s = CommitInner();
    placement_ = Placement::kUsual;
    if (!s.ok()) Abort();
  }
  return s;
}

Status FileWriter::RewriteAll() {
  Status s;
  for (uint64_t page = 0; s.ok() && page < top_.size(); ++page) {
    if (top_[page].none()) continue;
    DirPage* dir = nullptr;
    s = LoadDir(page, &dir);
    if (s.ok()) dir->dirty = true;
    for (uint64_t i = 0; s.ok() && i < kDirFanout; ++i) {
      const uint64_t g = page * kDirFanout + i;
      if (g >= work_.groups || dir->refs[i].none()) continue;
      Group* group = nullptr;
      s = LoadGroup(g, &group);
      if (!s.ok()) break;
      // Large records move too, one at a time.
      for (Entry& e : group->entries) {
        if (!e.separate) continue;
        std::string bytes(e.ref.length, '\0');
        if (!ReadFull(file_, bytes.data(), e.ref.length, e.ref.offset)) {
          s = errno == 0
                  ? Status::Corruption("a record of group " + std::to_string(g) + " is cut short")
                  : Status::IoError(Errno("cannot read " + path_));
        } else if (Crc32c(bytes) != e.ref.crc) {
          s = Status::Corruption("a record of group " + std::to_string(g) + " is damaged");
        }
        if (!s.ok()) break;
        Release(e.ref);
        e.ref.offset = Allocate(e.ref.length, true);
        s = WriteAt(e.ref.offset, bytes);
        if (!s.ok()) break;
      }
      changed_ = true;
      if (s.ok() && group_bytes_ > budget_) s = WriteGroups(true);
    }
  }
  changed_ = true;
  return s;
}

Status FileWriter::Begin() {
  if (in_batch_) return Status::InvalidArgument("a batch is already open");
  Status s = Ready();
  if (!s.ok()) return s;
  in_batch_ = true;
  return Status::Ok();
}

Status FileWriter::Commit() {
  if (!in_batch_) return Status::Ok();
  in_batch_ = false;
  Status s = CommitAndTrim();
  if (!s.ok()) Abort();
  return s;
}

uint64_t FileWriter::TrimmableFrom() const {
  uint64_t at = work_.end;
  for (uint64_t offset = 0;;) {
    if (free_.EndingAt(at, &offset)) {
      at = offset;
    } else if (!work_.top.none() && work_.top.offset + work_.top.length == at) {
      at = work_.top.offset;
    } else if (!work_.free.none() && work_.free.offset + work_.free.length == at) {
      at = work_.free.offset;
    } else {
      return at;
    }
  }
}

Status FileWriter::CommitAndTrim() {
  Status s = CommitInner();
  // Space a commit gives back is reusable, and can be cut from the end of
  // the file, only from the next commit on (the commit before still used
  // it). When that leaves a large free run at the end, behind nothing but
  // the directory and the free list (a file mostly emptied in one batch),
  // up to two more commits, which rewrite only those two into the lowest
  // free space, give the run back now. Each is an ordinary atomic commit;
  // should one fail, the commit before stands, as reported.
  constexpr uint64_t kWorthTrimming = uint64_t{1} << 20;
  for (int extra = 0; s.ok() && extra < 2; ++extra) {
    const uint64_t run = work_.end - TrimmableFrom();
    if (run < kWorthTrimming || run < work_.end / 4) break;
    // With readers open the run cannot be given back: the commit would
    // only add its directory and free list at the end. That answer was for
    // the trim commit not made: a later commit asks again.
    if (!MayReuse()) {
      reuse_ = Reuse::kUnasked;
      break;
    }
    changed_ = true;
    placement_ = Placement::kInOrder;  // at the lowest free offsets
    const Status trimmed = CommitInner();
    placement_ = Placement::kUsual;
    if (!trimmed.ok()) {
      Abort();
      break;
    }
  }
  return s;
}

Status FileWriter::WriteGroups(bool in_order, uint64_t keep) {
  Group kept;
  bool keeping = false;
  for (auto& [g, group] : groups_) {
    if (g == keep) {
      kept = std::move(group);
      keeping = true;
      continue;
    }
    Release(group.old);
    Ref ref;
    if (!group.entries.empty()) {
      GroupEncoder enc(g, static_cast<uint32_t>(group.entries.size()));
      for (const Entry& e : group.entries) {
        enc.Add(e.key, e.separate ? &e.ref : nullptr, e.record);
      }
      if (enc.bytes().size() > kMaxGroupExtentBytes) {
        return Status::InvalidArgument("group " + std::to_string(g) + " would be too large");
      }
      ref = {Allocate(enc.bytes().size(), in_order), static_cast<uint32_t>(enc.bytes().size()),
             enc.crc()};
      Status s = WriteAt(ref.offset, enc.bytes());
      if (!s.ok()) return s;
    }
    DirPage* dir = nullptr;
    Status s = LoadDir(PageOf(g), &dir);
    if (!s.ok()) return s;
    dir->refs[SlotIn(g)] = ref;
    dir->dirty = true;
  }
  groups_.clear();
  group_bytes_ = 0;
  if (keeping) {
    for (const Entry& e : kept.entries) group_bytes_ += e.Bytes();
    groups_.emplace(keep, std::move(kept));
  }
  return Status::Ok();
}

Status FileWriter::CommitInner() {
  if (!changed_) return Status::Ok();
  // Commit numbers never wrap: 0 means a slot that was never written.
  if (st_.slot.seq == UINT64_MAX) return Status::Corruption("the commit number is at its limit");
  // A large commit is laid out in group order, so that a full scan of a
  // freshly filled file reads it front to back.
  const bool in_order = placement_ != Placement::kUsual || groups_.size() > 64;
  Status s = WriteGroups(in_order);
  if (!s.ok()) return s;
  for (auto& [page, dir] : dirs_) {
    if (!dir.dirty) continue;
    Release(dir.old);
    Ref ref;
    if (std::any_of(dir.refs.begin(), dir.refs.end(), [](const Ref& r) { return !r.none(); })) {
      const std::string bytes = EncodeRefs(kTagDir, page, dir.refs);
      ref = {Allocate(bytes.size(), in_order), static_cast<uint32_t>(bytes.size()), Crc32c(bytes)};
      s = WriteAt(ref.offset, bytes);
      if (!s.ok()) return s;
    }
    top_[page] = ref;
  }
  // Pages past the last group (merged away) leave the directory.
  const uint64_t pages = DirPages(work_.groups);
  for (uint64_t page = pages; page < top_.size(); ++page) Release(top_[page]);
  if (top_.size() > pages) {
    top_.resize(pages);
    dirs_.erase(dirs_.lower_bound(pages), dirs_.end());
  }
  {
    Release(work_.top);
    const std::string bytes = EncodeRefs(kTagTop, 0, top_);
    work_.top = {Allocate(bytes.size(), in_order), static_cast<uint32_t>(bytes.size()),
                 Crc32c(bytes)};
    s = WriteAt(work_.top.offset, bytes);
    if (!s.ok()) return s;
  }
  // Free list: space free now that ends at the mark is given back first, so
  // the file does not grow. The list of the new state then goes into free
  // space when a piece of it holds the list without changing the list's
  // length, else at the end: kept off the end, it does not pin the file's
  // size, and space given back lets the file shrink.
  Release(work_.free);
  const bool reuse = MayReuse();
  for (uint64_t off = 0; reuse && free_.TakeTail(work_.end, &off);) work_.end = off;
  const auto next_state = [&] {
    FreeSpace next = free_;
    for (const FreeExtent& e : released_) next.Add(e.offset, e.length);
    return next;
  };
  FreeSpace next = next_state();
  work_.free = Ref{};
  if (next.count() > 0) {
    const uint64_t need = kExtentHeaderBytes + next.count() * kFreeEntryBytes;
    uint64_t at = 0;
    const bool taken =
        reuse && (placement_ == Placement::kUsual ? free_.Take(need, &at)
                                                  : free_.TakeInOrder(&order_from_, need, &at));
    if (taken) {
      FreeSpace without = next_state();
      if (without.count() == next.count()) {
        next = std::move(without);
      } else {
        free_.Add(at, need);
        at = 0;
      }
    }
    if (at == 0) {
      at = work_.end;
      work_.end += need;
    }
    const std::string bytes = EncodeFree(next.List());
    work_.free = {at, static_cast<uint32_t>(bytes.size()), Crc32c(bytes)};
    s = WriteAt(work_.free.offset, bytes);
    if (!s.ok()) return s;
  }
  work_.free_bytes = next.bytes();
  s = Sync();
  if (!s.ok()) return s;

  work_.seq = st_.slot.seq + 1;
  const int target = 1 - st_.active;
  s = WriteAt(kSlotOffset[target], EncodeSlot(work_));
  if (!s.ok()) return s;
  s = Sync();
  if (!s.ok()) return s;

  // Committed.
  st_.slot = work_;
  st_.active = target;
  st_.other_valid = true;
  st_.top = Directory(top_);
  if (work_.end > st_.file_size) st_.file_size = work_.end;
  for (auto& [page, dir] : dirs_) {
    dir.old = top_[page];
    dir.dirty = false;
  }
  free_ = std::move(next);
  released_.clear();
  fresh_.clear();
  order_from_ = kDataStart;
  changed_ = false;
  // Anything past the mark is unused (the commit before lies below it too:
  // the mark is lowered only over space that commit did not use); giving
  // it back is optional.
  struct stat info;
  if (file_.os->Fstat(file_.fd, &info) == 0 && static_cast<uint64_t>(info.st_size) > work_.end) {
    (void)file_.os->Ftruncate(file_.fd, static_cast<off_t>(work_.end));
  }
  reuse_ = Reuse::kUnasked;
  return Status::Ok();
}

Status SyncDirectoryOf(OsCalls* os, const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = os->Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Ok();  // best effort: the file itself is complete
  os->Fsync(fd);
  os->Close(fd);
  return Status::Ok();
}

}  // namespace

Status Writer::Create(const std::string& path, uint32_t initial_modulo, OsCalls* calls) {
  OsCalls* os = CallsOr(calls);
  const uint32_t modulo = initial_modulo == 0 ? kDefaultModulo : initial_modulo;
  if (modulo > kMaxModulo) {
    return Status::InvalidArgument("modulo must be at most " + std::to_string(kMaxModulo));
  }
  Preamble pre;
  pre.modulo = modulo;
  Slot slot;
  slot.seq = 1;
  slot.groups = modulo;
  const std::string top = EncodeRefs(kTagTop, 0, std::vector<Ref>(DirPages(modulo)));
  slot.top = {kDataStart, static_cast<uint32_t>(top.size()), Crc32c(top)};
  slot.end = kDataStart + top.size();
  std::string image(kDataStart, '\0');
  const std::string p = EncodePreamble(pre);
  image.replace(0, p.size(), p);
  const std::string s = EncodeSlot(slot);
  image.replace(kSlotOffset[0], s.size(), s);
  image += top;

  // Written under a temporary name and linked into place, so the file
  // appears complete or not at all, and an existing file is never touched.
  static std::atomic<unsigned> counter{0};
  const std::string tmp =
      path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
  const int fd = os->Open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Status::IoError(Errno("cannot create " + path));
  bool ok = WriteFully(*os, fd, image.data(), image.size());
  if (ok && os->Fdatasync(fd) != 0) ok = false;
  const int saved = errno;
  os->Close(fd);
  if (!ok) {
    os->Unlink(tmp.c_str());
    errno = saved;
    return Status::IoError(Errno("cannot write " + path));
  }
  if (os->Link(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    os->Unlink(tmp.c_str());
    errno = e;
    if (e == EEXIST) return Status::InvalidArgument(path + " already exists");
    return Status::IoError(Errno("cannot create " + path));
  }
  os->Unlink(tmp.c_str());
  return SyncDirectoryOf(os, path);
}

Status Writer::Open(const std::string& path, std::unique_ptr<Writer>* writer) {
  return Open(path, WriterOptions{}, writer);
}

Status Writer::Open(const std::string& path, const WriterOptions& options,
                    std::unique_ptr<Writer>* writer) {
  OsCalls* os = CallsOr(options.os);
  int fd = -1;
  Status opened = OpenStoreFile(os, path, O_RDWR, &fd);
  if (!opened.ok()) return opened;
  if (os->Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    os->Close(fd);
    if (e == EWOULDBLOCK) return Status::Busy(path + " is being written by another writer");
    errno = e;
    return Status::IoError(Errno("cannot lock " + path));
  }
  auto w = std::make_unique<FileWriter>(path, OpenFile{os, fd}, options);
  Status s = w->Load();
  if (!s.ok()) return s;  // the destructor closes the file
  *writer = std::move(w);
  return Status::Ok();
}

}  // namespace zovix::hashed
