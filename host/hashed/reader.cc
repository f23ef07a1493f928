// The hashed-file reader: pread only (through OsCalls); it keeps the directory, the directory
// pages it has read (up to 8 MiB of them), a scan's read-ahead window and one
// group with one verdict byte per entry (no list of its entries), so memory
// follows the largest group or record read, not the file.
//
// A reader works on the commit that was current when it opened. It holds a
// shared lock on its open file (HoldReaderLock), taken before it reads the
// header, and writers reuse no space while such a lock is held: so every
// extent of that commit stays as it was, and a checksum failure is damage.
// Where the lock cannot be taken, a failed extent makes the reader look at
// the header again: if a writer has committed since, the extent was
// probably reused, so the reader moves to the new commit and tries once
// more; otherwise the damage is reported.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "host/hashed/file_state.h"
#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"

namespace zovix::hashed {
namespace {

using namespace format;

constexpr uint64_t kNoGroup = std::numeric_limits<uint64_t>::max();
constexpr int kRetries = 3;

class FileKeyCursor;

// The open file that readers made from one another share: closed, and its
// lock given up, with the last of them.
struct SharedFile {
  SharedFile(OpenFile f, bool l) : file(f), locked(l) {}
  ~SharedFile() { file.os->Close(file.fd); }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  const OpenFile file;
  const bool locked;  // holds the reader lock
};

class FileReader : public Reader {
 public:
  FileReader(std::shared_ptr<const SharedFile> shared, std::shared_ptr<const FileState> state)
      : shared_(std::move(shared)), file_(shared_->file), st_(std::move(state)) {}

  std::unique_ptr<Reader> Share() override { return std::make_unique<FileReader>(shared_, st_); }
  uint64_t FileBytes() const override { return st_->file_size; }
  bool KeepsItsCommit() const override { return shared_->locked; }

  Status Get(std::string_view key, DynArray* record) override;
  Status Find(std::string_view key, std::string_view* record) override;
  std::unique_ptr<KeyCursor> NewKeyCursor() override;
  std::unique_ptr<KeyCursor> NewKeyCursor(uint64_t first_group, uint64_t end_group) override;
  uint64_t GroupCount() const override { return st_->slot.groups; }

  uint64_t groups() const { return st_->slot.groups; }
  // g, or the first group of the next directory page in use when g's page
  // holds no group: a scan passes empty pages without a step per group.
  uint64_t SkipEmptyPages(uint64_t g) const {
    const uint64_t page = PageOf(g);
    const uint64_t used = st_->top.NextUsed(page);
    return used == page ? g : used * kDirFanout;
  }
  // Makes group g the cached group. Corruption names what is damaged. A
  // scan reads ahead, and compares every entry's own checksum in the pass
  // that checks the group.
  Status LoadGroup(uint64_t g, bool scan = false);
  // The cached group: its bytes, its entry count, and each entry's verdict
  // (every one is known after a scan's load).
  std::string_view group_bytes() const { return group_view_; }
  uint32_t entry_count() const { return count_; }
  const EntryView::Check* verdicts() const { return verdicts_.data(); }
  // Numbers the loads of a group: a cursor that loaded the group numbered
  // load still has it, with the same bytes in the same place and all its
  // verdicts, while Holds says so. A Get or Find in between may have
  // replaced it, or loaded the same group again (into another buffer, its
  // entries unchecked).
  uint64_t load() const { return load_; }
  bool Holds(uint64_t load) const { return group_ != kNoGroup && load_ == load; }
  // Counts the commits this reader has moved to.
  uint64_t generation() const { return generation_; }
  // The record of an intact entry of the cached group: an inline record
  // where it lies, a large one read and checked into the reader's buffer.
  Status RecordOf(const EntryView& entry, std::string_view* record);
  // The entry a cursor listed last (number i of the cached group, at byte
  // offset at): the next Get is most likely for it.
  void set_hint(uint64_t group, uint32_t i, size_t at) {
    hint_group_ = group;
    hint_entry_ = i;
    hint_at_ = at;
  }
  bool dir_page_cached(uint64_t page) const { return dir_page_ == page; }
  // True when a writer has committed since the state was read; the reader
  // then works on the new commit.
  bool MovedToNewCommit();
  // Cursors tell the reader they exist, so that it can ask them to keep the
  // key they handed out last before the group holding it goes.
  void Attach(FileKeyCursor* cursor) { cursors_.push_back(cursor); }
  void Detach(FileKeyCursor* cursor) {
    cursors_.erase(std::find(cursors_.begin(), cursors_.end(), cursor));
  }

 private:
  // The intact entry of key in the current commit: Ok and *found; NotFound;
  // Corruption.
  Status Locate(std::string_view key, EntryView* found);
  // Reads a large record's own extent into the room make_room gives, and
  // checks it.
  Status ReadSeparate(const Ref& ref, const std::function<char*(size_t)>& make_room);
  // Forgets the cached group, after every cursor has kept what it needs.
  void DropGroup();

  std::shared_ptr<const SharedFile> shared_;
  const OpenFile file_;
  // The commit read; shared with the readers made by Share until one moves
  // to a newer commit.
  std::shared_ptr<const FileState> st_;
  uint64_t generation_ = 0;
  uint64_t load_ = 0;
  // Large records handed out in place, in a buffer filled without zeros
  // first.
  std::unique_ptr<char[]> record_buffer_;
  size_t record_room_ = 0;
  uint64_t hint_group_ = kNoGroup;
  uint32_t hint_entry_ = 0;
  size_t hint_at_ = 0;
  Status LoadDirPage(uint64_t page);
  Status ReadGroupBytes(const Ref& ref, const Label& what, bool scan, std::string_view* bytes);

  // The read-ahead window of a scan, one buffer for the reader's life,
  // filled by pread from page-aligned file offsets; the cached group may lie
  // in it, so it is only refilled when another group is loaded.
  static constexpr uint64_t kWindowBytes = 256 * 1024;
  static constexpr uint64_t kPageBytes = 4096;
  // Allocated with the heap's ordinary calls (a piece of a search opens a
  // reader of its own, and the heap hands the same memory to the next one),
  // the window starting at the first page boundary inside.
  std::unique_ptr<char[]> window_memory_;
  char* window_ = nullptr;
  uint64_t window_size_ = 0;  // bytes of the window read; 0 when it holds none
  uint64_t window_offset_ = 0;

  // Directory pages: all those read so far while the directory has at most
  // kMaxCachedDirPages (4 KiB each, for files of up to about 3 GB), else
  // only the last one.
  static constexpr uint64_t kMaxCachedDirPages = 2048;
  std::vector<std::vector<Ref>> dir_cache_;
  std::vector<Ref> last_dir_;
  const std::vector<Ref>* dir_refs_ = nullptr;
  uint64_t dir_page_ = kNoGroup;
  // The cached group: a view of the window or of group_buffer_, and one
  // verdict byte per entry; nothing else is kept per entry.
  uint64_t group_ = kNoGroup;
  std::string group_buffer_;
  std::string_view group_view_;
  uint32_t count_ = 0;
  std::vector<EntryView::Check> verdicts_;
  std::vector<FileKeyCursor*> cursors_;
};

// Walks the entries of the reader's cached group where they lie, by byte
// offset, copying nothing for a step. When a call on the reader replaced
// that group in between, the cursor loads it again: in the same commit it
// goes on at the same entry; after a move to a newer commit, after the key
// it handed out last (keys of a group are in byte order), of which the
// reader had it keep a copy before the group went.
class FileKeyCursor : public KeyCursor {
 public:
  FileKeyCursor(FileReader* reader, uint64_t first_group, uint64_t end_group)
      : reader_(reader), group_(first_group), end_group_(end_group) {
    reader_->Attach(this);
  }
  ~FileKeyCursor() override { reader_->Detach(this); }

  Status Next(DynArray* key, bool* done) override {
    RecordInPlace entry;
    Status s = Step(false, &entry, done);
    if (s.ok() && !*done) key->assign(entry.key);
    return s;
  }

  Status NextRecord(RecordInPlace* out, bool* done) override {
    // The usual step, without Step's loop: the next entry of the group at
    // hand.
    EntryView e;
    if (loaded_ && reader_->Holds(load_) && NextIntact(&e)) {
      *done = false;
      return HandOut(e, true, out);
    }
    return Step(true, out, done);
  }

  // Called by the reader before its cached group goes: keeps a copy of the
  // key handed out last when it lies in that group.
  void KeepLastKey() {
    if (!loaded_ || key_kept_ || !handed_out_ || !reader_->Holds(load_)) return;
    EntryView e;
    DecodeCheckedEntry(reader_->group_bytes(), last_at_, &e);
    last_key_.assign(e.key);
    key_kept_ = true;
  }

 private:
  Status Step(bool with_record, RecordInPlace* out, bool* done);
  // The next intact entry of the group at hand (which the reader holds),
  // now the one handed out last: false at the end of the group.
  bool NextIntact(EntryView* e) {
    while (next_ < count_) {
      const uint32_t i = next_++;
      const size_t at = next_at_;
      next_at_ = DecodeCheckedEntry(bytes_, at, e);
      if (verdicts_[i] != EntryView::kIntact) continue;
      reader_->set_hint(group_, i, at);
      last_at_ = at;
      handed_out_ = true;
      key_kept_ = false;
      return true;
    }
    return false;
  }
  // The entry NextIntact gave, into out: its key, and its record when asked.
  Status HandOut(const EntryView& e, bool with_record, RecordInPlace* out) {
    out->key = e.key;
    out->record = {};
    if (!with_record) return Status::Ok();
    if (e.kind != kKindInline) return SeparateRecord(out);
    out->record = e.inline_record;
    return Status::Ok();
  }
  // The large record of the entry handed out last, into out->record.
  Status SeparateRecord(RecordInPlace* out);
  // Loads group_ as the scan's group, every entry checked; Ok and the
  // number of damaged entries.
  Status Load(size_t* damaged);
  // Loads group_ again after another call replaced it, and finds the entry
  // to go on with.
  Status Reload();

  // The groups still to list, below end_group_ and below the file's count.
  uint64_t groups_left() const { return std::min(end_group_, reader_->groups()); }

  FileReader* reader_;
  uint64_t group_ = 0;
  uint64_t end_group_;
  bool loaded_ = false;
  uint64_t generation_ = 0;  // the reader's commit when group_ was loaded
  uint64_t load_ = 0;        // and the reader's number for that load
  // The group at hand, as the reader holds it (valid while Holds says so).
  std::string_view bytes_;
  uint32_t count_ = 0;
  const EntryView::Check* verdicts_ = nullptr;
  uint32_t next_ = 0;        // the group's next entry
  size_t next_at_ = 0;       // and where it starts in the group's bytes
  size_t last_at_ = 0;       // where the entry handed out last starts
  bool handed_out_ = false;  // an entry of group_ has been handed out
  bool key_kept_ = false;    // last_key_ holds its key
  std::string last_key_;
};

Status FileKeyCursor::Load(size_t* damaged) {
  Status s = reader_->LoadGroup(group_, true);
  if (!s.ok()) return s;
  generation_ = reader_->generation();
  load_ = reader_->load();
  bytes_ = reader_->group_bytes();
  count_ = reader_->entry_count();
  verdicts_ = reader_->verdicts();
  *damaged = static_cast<size_t>(
      std::count_if(verdicts_, verdicts_ + count_, [](auto v) { return v != EntryView::kIntact; }));
  next_ = 0;
  next_at_ = kExtentHeaderBytes;
  return Status::Ok();
}

Status FileKeyCursor::Reload() {
  // In the same commit the group's bytes are the same: go on at the same
  // entry. After a move to a newer commit, go on after the key kept.
  const bool same_commit = generation_ == reader_->generation();
  const uint32_t resume = next_;
  size_t damaged = 0;
  Status s = Load(&damaged);
  if (!s.ok()) return s;
  const std::string_view bytes = reader_->group_bytes();
  for (; next_ < reader_->entry_count(); ++next_) {
    if (same_commit ? next_ == resume : !handed_out_) break;
    EntryView e;
    const size_t after = DecodeCheckedEntry(bytes, next_at_, &e);
    if (!same_commit && e.key > last_key_) break;
    next_at_ = after;
  }
  return Status::Ok();
}

// Apart from Step, so that the entry Step decodes stays in registers.
Status FileKeyCursor::SeparateRecord(RecordInPlace* out) {
  EntryView e;
  DecodeCheckedEntry(reader_->group_bytes(), last_at_, &e);
  Status s = reader_->RecordOf(e, &out->record);
  if (s.ok()) return s;
  // The large record's extent may have been reused by a newer commit: look
  // for the key there; the cursor goes on in that commit.
  last_key_.assign(e.key);
  key_kept_ = true;
  out->key = last_key_;
  for (int attempt = 0; s.IsCorruption() && attempt < kRetries && reader_->MovedToNewCommit();
       ++attempt) {
    s = reader_->Find(last_key_, &out->record);
  }
  if (!s.ok()) out->record = {};
  return s;
}

Status FileKeyCursor::Step(bool with_record, RecordInPlace* out, bool* done) {
  *out = RecordInPlace{};
  *done = false;
  int retries = 0;
  for (;;) {
    if (loaded_ && !reader_->Holds(load_) && group_ >= groups_left()) {
      // The reader moved to a newer commit in which the file has contracted
      // below the group at hand: no group is left to list.
      loaded_ = false;
    }
    if (loaded_ && !reader_->Holds(load_)) {
      Status s = Reload();
      if (!s.ok()) {
        loaded_ = false;
        if (s.IsCorruption() && retries++ < kRetries && reader_->MovedToNewCommit()) continue;
        ++group_;
        return s;
      }
    }
    if (loaded_) {
      EntryView e;
      if (NextIntact(&e)) return HandOut(e, with_record, out);
      ++group_;
      loaded_ = false;
    }
    if (group_ < groups_left()) group_ = reader_->SkipEmptyPages(group_);
    if (group_ >= groups_left()) {
      *done = true;
      return Status::Ok();
    }
    size_t damaged = 0;
    Status s = Load(&damaged);
    if (!s.ok()) {
      if (s.IsCorruption() && retries++ < kRetries && reader_->MovedToNewCommit()) continue;
      // Skip the damaged group, or the whole directory page when that is
      // what failed, so one damaged page gives one error.
      const uint64_t page = PageOf(group_);
      group_ = reader_->dir_page_cached(page) ? group_ + 1 : (page + 1) * kDirFanout;
      return s;
    }
    loaded_ = true;
    handed_out_ = false;
    key_kept_ = false;
    if (damaged > 0) {
      return Status::Corruption("group " + std::to_string(group_) + " holds " +
                                std::to_string(damaged) + " damaged record(s)");
    }
  }
}

Status FileReader::ReadGroupBytes(const Ref& ref, const Label& what, bool scan,
                                  std::string_view* bytes) {
  const uint64_t limit = Limit(*st_);
  if (scan && ref.length <= kWindowBytes / 2 && RefInBounds(limit, ref)) {
    const bool inside =
        ref.offset >= window_offset_ && ref.offset + ref.length <= window_offset_ + window_size_;
    if (!inside) {
      // Groups of a scan mostly follow each other in the file: read ahead,
      // from the page the group starts in.
      if (window_ == nullptr) {
        window_memory_ = std::make_unique_for_overwrite<char[]>(kWindowBytes + kPageBytes);
        const auto at = reinterpret_cast<uintptr_t>(window_memory_.get());
        window_ = window_memory_.get() + (kPageBytes - at % kPageBytes) % kPageBytes;
      }
      const uint64_t from = ref.offset / kPageBytes * kPageBytes;
      const uint64_t n = std::min<uint64_t>(kWindowBytes, limit - from);
      window_size_ = 0;
      if (!ReadFull(file_, window_, n, from)) return ReadGroupBytes(ref, what, false, bytes);
      window_offset_ = from;
      window_size_ = n;
    }
    *bytes = std::string_view(window_ + (ref.offset - window_offset_), ref.length);
    return Status::Ok();
  }
  Status s = ReadGroupExtent(file_, limit, ref, what.number, &group_buffer_);
  *bytes = group_buffer_;
  return s;
}

void FileReader::DropGroup() {
  if (group_ != kNoGroup) {
    for (FileKeyCursor* cursor : cursors_) cursor->KeepLastKey();
  }
  group_ = kNoGroup;
  group_view_ = {};
  count_ = 0;
  hint_group_ = kNoGroup;
  ++load_;
}

Status FileReader::LoadGroup(uint64_t g, bool scan) {
  if (g == group_) {
    // A lookup loaded it with its entries unchecked: a scan needs them all.
    if (scan) VerifyGroupEntries(group_view_, &verdicts_);
    return Status::Ok();
  }
  if (g >= st_->slot.groups) return Status::Corruption("group number out of range");
  const uint64_t page = PageOf(g);
  if (page != dir_page_) {
    Status s = LoadDirPage(page);
    if (!s.ok()) return s;
  }
  const Ref ref = (*dir_refs_)[SlotIn(g)];
  DropGroup();
  verdicts_.clear();
  if (!ref.none()) {
    const Label what("group", g);
    if (ref.length > kMaxGroupExtentBytes) return Status::Corruption(what.str() + " is too long");
    std::string_view bytes;
    Status s = ReadGroupBytes(ref, what, scan, &bytes);
    if (!s.ok()) return s;
    std::string why;
    uint32_t count = 0;
    if (!CheckGroup(bytes, g, ref.crc, &count, scan ? &verdicts_ : nullptr, &why)) {
      verdicts_.clear();
      return Status::Corruption(why);
    }
    if (!scan) verdicts_.assign(count, EntryView::kUnchecked);
    group_view_ = bytes;
    count_ = count;
  }
  group_ = g;
  return Status::Ok();
}

Status FileReader::LoadDirPage(uint64_t page) {
  dir_page_ = kNoGroup;
  const bool keep_all = st_->top.size() <= kMaxCachedDirPages;
  if (keep_all) {
    dir_cache_.resize(st_->top.size());
    if (!dir_cache_[page].empty()) {
      dir_refs_ = &dir_cache_[page];
      dir_page_ = page;
      return Status::Ok();
    }
  }
  std::vector<Ref>& refs = keep_all ? dir_cache_[page] : last_dir_;
  const Ref& ref = st_->top[page];
  if (ref.none()) {
    refs.assign(kDirFanout, Ref{});
  } else {
    const Label what("directory page", page);
    if (ref.length != kDirExtentBytes) return Status::Corruption(what.str() + " has a bad length");
    std::string bytes;
    Status s = ReadExtent(file_, Limit(*st_), ref, what, &bytes);
    if (s.ok() && !DecodeRefs(bytes, kTagDir, page, kDirFanout, &refs)) {
      s = Status::Corruption(what.str() + " is damaged");
    }
    if (!s.ok()) {
      refs.clear();
      return s;
    }
  }
  dir_refs_ = &refs;
  dir_page_ = page;
  return Status::Ok();
}

bool FileReader::MovedToNewCommit() {
  // A reader that holds the lock stays on its commit: nothing of it was
  // reused, so there is no reason to leave it.
  if (shared_->locked) return false;
  auto fresh = std::make_shared<FileState>();
  if (!LoadFileState(file_, fresh.get()).ok() || fresh->slot.seq == st_->slot.seq) return false;
  DropGroup();
  st_ = std::move(fresh);
  ++generation_;
  dir_page_ = kNoGroup;
  dir_cache_.clear();
  window_size_ = 0;
  verdicts_.clear();
  return true;
}

Status FileReader::Locate(std::string_view key, EntryView* found) {
  // The hint lies in the cached group (it goes with the group), so the
  // entry it names decodes.
  if (hint_group_ == group_ && group_ != kNoGroup &&
      (DecodeCheckedEntry(group_view_, hint_at_, found), found->key == key)) {
    // A scan's own key.
    found->check = verdicts_[hint_entry_];
  } else {
    const uint64_t g =
        GroupOf(HashKey(st_->pre.seed, key), st_->pre.modulo, st_->slot.level, st_->slot.split);
    Status s = LoadGroup(g);
    if (!s.ok()) return s;
    // A linear pass: groups are small, and it stays right when a damaged
    // entry breaks the key order. Only the entry found is checked; a miss
    // checks them all, since the key may be the one a damaged entry holds.
    uint32_t i = 0;
    for (size_t at = kExtentHeaderBytes; i < count_; ++i) {
      at = DecodeCheckedEntry(group_view_, at, found);
      if (found->key == key) break;
    }
    if (i == count_) {
      if (!VerifyGroupEntries(group_view_, &verdicts_)) {
        return Status::Corruption("the record's group holds a damaged entry");
      }
      return Status::NotFound("no such record");
    }
    found->check = verdicts_[i];
    VerifyEntry(found);
    verdicts_[i] = found->check;
  }
  if (found->check != EntryView::kIntact) return Status::Corruption("record checksum mismatch");
  return Status::Ok();
}

Status FileReader::ReadSeparate(const Ref& ref, const std::function<char*(size_t)>& make_room) {
  return ReadRecordExtent(file_, Limit(*st_), ref, "record", make_room);
}

Status FileReader::RecordOf(const EntryView& entry, std::string_view* record) {
  if (entry.kind == kKindInline) {
    *record = entry.inline_record;
    return Status::Ok();
  }
  const Ref ref = entry.separate;
  Status s = ReadSeparate(ref, [this](size_t n) {
    if (n > record_room_) {
      record_buffer_.reset();
      record_room_ = 0;
      record_buffer_ = std::make_unique_for_overwrite<char[]>(n);
      record_room_ = n;
    }
    return record_buffer_.get();
  });
  *record = s.ok() ? std::string_view(record_buffer_.get(), ref.length) : std::string_view();
  return s;
}

Status FileReader::Find(std::string_view key, std::string_view* record) {
  *record = {};
  if (key.empty() || key.size() > kMaxKeyBytes) return Status::NotFound("no such record");
  Status s;
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    EntryView entry;
    s = Locate(key, &entry);
    if (s.ok()) s = RecordOf(entry, record);
    if (!s.IsCorruption() || !MovedToNewCommit()) break;
  }
  return s;
}

// A large record is read straight into the caller's value: one copy of the
// file's bytes, never two.
Status FileReader::Get(std::string_view key, DynArray* record) {
  if (key.empty() || key.size() > kMaxKeyBytes) return Status::NotFound("no such record");
  Status s;
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    EntryView entry;
    s = Locate(key, &entry);
    if (s.ok() && entry.kind == kKindInline) {
      record->assign(entry.inline_record);
      return s;
    }
    if (s.ok()) {
      s = ReadSeparate(entry.separate, [record](size_t n) {
        record->clear();
        record->ResizeForOverwrite(n);
        return record->data();
      });
      if (s.ok()) return s;
      record->clear();
    }
    if (!s.IsCorruption() || !MovedToNewCommit()) break;
  }
  return s;
}

std::unique_ptr<KeyCursor> FileReader::NewKeyCursor() {
  return NewKeyCursor(0, std::numeric_limits<uint64_t>::max());
}

std::unique_ptr<KeyCursor> FileReader::NewKeyCursor(uint64_t first_group, uint64_t end_group) {
  return std::make_unique<FileKeyCursor>(this, first_group, end_group);
}

}  // namespace

Status Reader::Open(const std::string& path, std::unique_ptr<Reader>* reader, OsCalls* calls) {
  OsCalls* os = CallsOr(calls);
  int fd = -1;
  Status s = OpenStoreFile(os, path, O_RDONLY, &fd);
  if (!s.ok()) return s;
  return Adopt(fd, reader, os);
}

Status Reader::Adopt(int fd, std::unique_ptr<Reader>* reader, OsCalls* calls) {
  OsCalls* os = CallsOr(calls);
  // The lock comes before the header is read: a writer that builds a
  // commit after this one's slot was published then sees it.
  const OpenFile file{os, fd};
  auto shared = std::make_shared<const SharedFile>(file, HoldReaderLock(file));
  auto state = std::make_shared<FileState>();
  Status s = LoadFileState(file, state.get());
  if (!s.ok()) return s;  // the last owner closes fd
  // A regular file now (LoadFileState saw to it): an open that would not
  // wait on a FIFO is no longer needed.
  const int flags = os->Fcntl(fd, F_GETFL, 0);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) os->Fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *reader = std::make_unique<FileReader>(std::move(shared), std::move(state));
  return Status::Ok();
}

Status StatFile(const std::string& path, FileStats* stats, OsCalls* calls) {
  OsCalls* os = CallsOr(calls);
  int fd = -1;
  Status s = OpenStoreFile(os, path, O_RDONLY, &fd);
  if (!s.ok()) return s;
  FileState st;
  s = LoadFileState({os, fd}, &st);
  os->Close(fd);
  if (!s.ok()) return s;
  *stats = FileStats{};
  stats->version = st.pre.version;
  stats->file_bytes = st.file_size;
  stats->used_bytes = st.slot.end;
  stats->free_bytes = st.slot.free_bytes;
  stats->records = st.slot.records;
  stats->groups = st.slot.groups;
  stats->modulo = st.pre.modulo;
  stats->level = st.slot.level;
  stats->split = st.slot.split;
  stats->load_bytes = st.slot.load;
  stats->commit = st.slot.seq;
  return Status::Ok();
}

}  // namespace zovix::hashed
