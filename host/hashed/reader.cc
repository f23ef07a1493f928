// The hashed-file reader: pread only (through OsCalls); it keeps the directory, the directory
// pages it has read (up to 8 MiB of them) and one group, so memory follows
// the largest group or record read, not the file.
//
// A reader works on the commit that was current when it opened. When an
// extent fails its checksum it looks at the header again: if a writer has
// committed since, the extent was probably reused, so the reader moves to
// the new commit and tries once more; otherwise the damage is reported.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/hashed/file_state.h"
#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"

namespace zovix::hashed {
namespace {

using namespace format;

constexpr uint64_t kNoGroup = std::numeric_limits<uint64_t>::max();
constexpr int kRetries = 3;

class FileReader : public Reader {
 public:
  FileReader(OpenFile file, FileState state) : file_(file), st_(std::move(state)) {}
  ~FileReader() override { file_.os->Close(file_.fd); }

  Status Get(std::string_view key, DynArray* record) override;
  std::unique_ptr<KeyCursor> NewKeyCursor() override;

  uint64_t groups() const { return st_.slot.groups; }
  // g, or the first group of the next directory page in use when g's page
  // holds no group: a scan passes empty pages without a step per group.
  uint64_t SkipEmptyPages(uint64_t g) const {
    const uint64_t page = PageOf(g);
    const uint64_t used = st_.top.NextUsed(page);
    return used == page ? g : used * kDirFanout;
  }
  // Makes group g the cached group. Corruption names what is damaged. A scan
  // reads ahead.
  Status LoadGroup(uint64_t g, bool scan = false);
  const std::vector<EntryView>& entries() const { return entries_; }
  // The entry a cursor listed last: the next Get is most likely for it.
  void set_hint(uint64_t group, size_t entry) {
    hint_group_ = group;
    hint_entry_ = entry;
  }
  // Compares the own checksum of every entry of the cached group.
  void VerifyCachedGroup() { VerifyEntries(entries_.data(), entries_.size()); }
  bool dir_page_cached(uint64_t page) const { return dir_page_ == page; }
  // True when a writer has committed since the state was read; the reader
  // then works on the new commit.
  bool MovedToNewCommit();

 private:
  Status GetOnce(std::string_view key, DynArray* record);

  OpenFile file_;
  FileState st_;
  uint64_t hint_group_ = kNoGroup;
  size_t hint_entry_ = 0;
  Status LoadDirPage(uint64_t page);
  Status ReadGroupBytes(const Ref& ref, const Label& what, bool scan, std::string_view* bytes);

  // The read-ahead window of a scan; the cached group's entries may point
  // into it, so it is only refilled when another group is loaded.
  static constexpr uint64_t kWindowBytes = 256 * 1024;
  std::string window_;
  uint64_t window_offset_ = 0;

  // Directory pages: all those read so far while the directory has at most
  // kMaxCachedDirPages (4 KiB each, for files of up to about 3 GB), else
  // only the last one.
  static constexpr uint64_t kMaxCachedDirPages = 2048;
  std::vector<std::vector<Ref>> dir_cache_;
  std::vector<Ref> last_dir_;
  const std::vector<Ref>* dir_refs_ = nullptr;
  uint64_t dir_page_ = kNoGroup;
  uint64_t group_ = kNoGroup;
  std::string group_bytes_;
  std::vector<EntryView> entries_;
};

class FileKeyCursor : public KeyCursor {
 public:
  explicit FileKeyCursor(FileReader* reader) : reader_(reader) {}

  Status Next(DynArray* key, bool* done) override {
    int retries = 0;
    for (;;) {
      if (loaded_ && next_ < keys_.size()) {
        reader_->set_hint(group_, index_[next_]);
        key->assign(keys_[next_++]);
        *done = false;
        return Status::Ok();
      }
      if (loaded_) {
        ++group_;
        loaded_ = false;
      }
      if (group_ < reader_->groups()) group_ = reader_->SkipEmptyPages(group_);
      if (group_ >= reader_->groups()) {
        *done = true;
        return Status::Ok();
      }
      Status s = reader_->LoadGroup(group_, true);
      if (!s.ok()) {
        if (s.IsCorruption() && retries++ < kRetries && reader_->MovedToNewCommit()) continue;
        // Skip the damaged group, or the whole directory page when that is
        // what failed, so one damaged page gives one error.
        const uint64_t page = PageOf(group_);
        group_ = reader_->dir_page_cached(page) ? group_ + 1 : (page + 1) * kDirFanout;
        *done = false;
        return s;
      }
      keys_.clear();
      index_.clear();
      damaged_ = 0;
      reader_->VerifyCachedGroup();
      for (const EntryView& e : reader_->entries()) {
        if (e.intact()) {
          index_.push_back(keys_.size() + damaged_);
          keys_.emplace_back(e.key);
        } else {
          ++damaged_;
        }
      }
      next_ = 0;
      loaded_ = true;
      if (damaged_ > 0) {
        *done = false;
        return Status::Corruption("group " + std::to_string(group_) + " holds " +
                                  std::to_string(damaged_) + " damaged record(s)");
      }
    }
  }

 private:
  FileReader* reader_;
  uint64_t group_ = 0;
  bool loaded_ = false;
  std::vector<std::string> keys_;
  std::vector<size_t> index_;  // each key's entry in the group
  size_t next_ = 0;
  size_t damaged_ = 0;
};

Status FileReader::ReadGroupBytes(const Ref& ref, const Label& what, bool scan,
                                  std::string_view* bytes) {
  const uint64_t limit = Limit(st_);
  if (scan && ref.length <= kWindowBytes / 2 && RefInBounds(limit, ref)) {
    const bool inside = ref.offset >= window_offset_ &&
                        ref.offset + ref.length <= window_offset_ + window_.size();
    if (!inside) {
      // Groups of a scan mostly follow each other in the file: read ahead.
      const uint64_t n = std::min<uint64_t>(kWindowBytes, limit - ref.offset);
      window_.resize(n);
      if (!ReadFull(file_, window_.data(), n, ref.offset)) {
        window_.clear();
        return ReadGroupBytes(ref, what, false, bytes);
      }
      window_offset_ = ref.offset;
    }
    *bytes = std::string_view(window_).substr(ref.offset - window_offset_, ref.length);
    return Status::Ok();
  }
  Status s = ReadGroupExtent(file_, limit, ref, what.number, &group_bytes_);
  *bytes = group_bytes_;
  return s;
}

Status FileReader::LoadGroup(uint64_t g, bool scan) {
  if (g == group_) return Status::Ok();
  if (g >= st_.slot.groups) return Status::Corruption("group number out of range");
  const uint64_t page = PageOf(g);
  if (page != dir_page_) {
    Status s = LoadDirPage(page);
    if (!s.ok()) return s;
  }
  group_ = kNoGroup;
  entries_.clear();
  const Ref& ref = (*dir_refs_)[SlotIn(g)];
  if (!ref.none()) {
    const Label what("group", g);
    if (ref.length > kMaxGroupExtentBytes) return Status::Corruption(what.str() + " is too long");
    std::string_view bytes;
    Status s = ReadGroupBytes(ref, what, scan, &bytes);
    if (!s.ok()) return s;
    std::string why;
    if (!DecodeGroup(bytes, g, ref.crc, &entries_, &why, false)) {
      entries_.clear();
      return Status::Corruption(why);
    }
  }
  group_ = g;
  return Status::Ok();
}

Status FileReader::LoadDirPage(uint64_t page) {
  dir_page_ = kNoGroup;
  const bool keep_all = st_.top.size() <= kMaxCachedDirPages;
  if (keep_all) {
    dir_cache_.resize(st_.top.size());
    if (!dir_cache_[page].empty()) {
      dir_refs_ = &dir_cache_[page];
      dir_page_ = page;
      return Status::Ok();
    }
  }
  std::vector<Ref>& refs = keep_all ? dir_cache_[page] : last_dir_;
  const Ref& ref = st_.top[page];
  if (ref.none()) {
    refs.assign(kDirFanout, Ref{});
  } else {
    const Label what("directory page", page);
    if (ref.length != kDirExtentBytes) return Status::Corruption(what.str() + " has a bad length");
    std::string bytes;
    Status s = ReadExtent(file_, Limit(st_), ref, what, &bytes);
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
  FileState fresh;
  if (!LoadFileState(file_, &fresh).ok() || fresh.slot.seq == st_.slot.seq) return false;
  st_ = std::move(fresh);
  dir_page_ = kNoGroup;
  dir_cache_.clear();
  window_.clear();
  group_ = kNoGroup;
  entries_.clear();
  return true;
}

Status FileReader::GetOnce(std::string_view key, DynArray* record) {
  auto it = entries_.end();
  if (hint_group_ == group_ && group_ != kNoGroup && hint_entry_ < entries_.size() &&
      entries_[hint_entry_].key == key) {
    it = entries_.begin() + static_cast<std::ptrdiff_t>(hint_entry_);  // a scan's own key
  } else {
    const uint64_t g = GroupOf(HashKey(st_.pre.seed, key), st_.pre.modulo, st_.slot.level,
                               st_.slot.split);
    Status s = LoadGroup(g);
    if (!s.ok()) return s;
    // A linear pass: groups are small, and it stays right when a damaged
    // entry breaks the key order. Only the entry found is checked; a miss
    // checks them all, since the key may be the one a damaged entry holds.
    it = std::find_if(entries_.begin(), entries_.end(),
                      [&](const EntryView& e) { return e.key == key; });
  }
  if (it == entries_.end()) {
    if (!VerifyEntries(entries_.data(), entries_.size())) {
      return Status::Corruption("the record's group holds a damaged entry");
    }
    return Status::NotFound("no such record");
  }
  if (!VerifyEntry(&*it)) return Status::Corruption("record checksum mismatch");
  if (it->kind == kKindInline) {
    record->assign(it->inline_record);
    return Status::Ok();
  }
  const Ref ref = it->separate;
  if (!RefInBounds(Limit(st_), ref)) return Status::Corruption("record points outside the file");
  record->resize(ref.length);
  if (!ReadFull(file_, record->data(), ref.length, ref.offset)) {
    record->resize(0);
    if (errno == 0) return Status::Corruption("record is cut short (file truncated)");
    return Status::IoError(std::string("cannot read record: ") + std::strerror(errno));
  }
  if (Crc32c(record->view()) != ref.crc) {
    record->resize(0);
    return Status::Corruption("record checksum mismatch");
  }
  return Status::Ok();
}

Status FileReader::Get(std::string_view key, DynArray* record) {
  if (key.empty() || key.size() > kMaxKeyBytes) return Status::NotFound("no such record");
  Status s;
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    s = GetOnce(key, record);
    if (!s.IsCorruption() || !MovedToNewCommit()) break;
  }
  return s;
}

std::unique_ptr<KeyCursor> FileReader::NewKeyCursor() {
  return std::make_unique<FileKeyCursor>(this);
}

}  // namespace

Status Reader::Open(const std::string& path, std::unique_ptr<Reader>* reader, OsCalls* calls) {
  OsCalls* os = CallsOr(calls);
  const int fd = os->Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::IoError("cannot open " + path + ": " + std::strerror(errno));
  FileState state;
  Status s = LoadFileState({os, fd}, &state);
  if (!s.ok()) {
    os->Close(fd);
    return s;
  }
  *reader = std::make_unique<FileReader>(OpenFile{os, fd}, std::move(state));
  return Status::Ok();
}

Status StatFile(const std::string& path, FileStats* stats, OsCalls* calls) {
  OsCalls* os = CallsOr(calls);
  const int fd = os->Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::IoError("cannot open " + path + ": " + std::strerror(errno));
  FileState st;
  Status s = LoadFileState({os, fd}, &st);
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
