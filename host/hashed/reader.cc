// The hashed-file reader: pread only, one cached directory page and one
// cached group, so memory follows the largest group or record read.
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
  FileReader(int fd, FileState state) : fd_(fd), st_(std::move(state)) {}
  ~FileReader() override { close(fd_); }

  Status Get(std::string_view key, DynArray* record) override;
  std::unique_ptr<KeyCursor> NewKeyCursor() override;

  uint64_t groups() const { return st_.slot.groups; }
  // Makes group g the cached group. Corruption names what is damaged.
  Status LoadGroup(uint64_t g);
  const std::vector<EntryView>& entries() const { return entries_; }
  bool dir_page_cached(uint64_t page) const { return dir_page_ == page; }
  // True when a writer has committed since the state was read; the reader
  // then works on the new commit.
  bool MovedToNewCommit();

 private:
  Status GetOnce(std::string_view key, DynArray* record);

  int fd_;
  FileState st_;
  uint64_t dir_page_ = kNoGroup;
  std::vector<Ref> dir_refs_;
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
        key->assign(keys_[next_++]);
        *done = false;
        return Status::Ok();
      }
      if (loaded_) {
        ++group_;
        loaded_ = false;
      }
      if (group_ >= reader_->groups()) {
        *done = true;
        return Status::Ok();
      }
      Status s = reader_->LoadGroup(group_);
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
      damaged_ = 0;
      for (const EntryView& e : reader_->entries()) {
        if (e.intact) {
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
  size_t next_ = 0;
  size_t damaged_ = 0;
};

Status FileReader::LoadGroup(uint64_t g) {
  if (g == group_) return Status::Ok();
  if (g >= st_.slot.groups) return Status::Corruption("group number out of range");
  const uint64_t page = PageOf(g);
  if (page != dir_page_) {
    dir_page_ = kNoGroup;
    const Ref& ref = st_.top[page];
    if (ref.none()) {
      dir_refs_.assign(kDirFanout, Ref{});
    } else {
      const std::string what = "directory page " + std::to_string(page);
      std::string bytes;
      if (ref.length != kDirExtentBytes) return Status::Corruption(what + " has a bad length");
      Status s = ReadExtent(fd_, Limit(st_), ref, what, &bytes);
      if (!s.ok()) return s;
      if (!DecodeRefs(bytes, kTagDir, page, kDirFanout, &dir_refs_)) {
        return Status::Corruption(what + " is damaged");
      }
    }
    dir_page_ = page;
  }
  group_ = kNoGroup;
  entries_.clear();
  const Ref& ref = dir_refs_[SlotIn(g)];
  if (!ref.none()) {
    const std::string what = "group " + std::to_string(g);
    if (ref.length > kMaxGroupExtentBytes) return Status::Corruption(what + " is too long");
    Status s = ReadUnchecked(fd_, Limit(st_), ref, what, &group_bytes_);
    if (!s.ok()) return s;
    std::string why;
    if (!DecodeGroup(group_bytes_, g, ref.crc, &entries_, &why)) {
      entries_.clear();
      return Status::Corruption(why);
    }
  }
  group_ = g;
  return Status::Ok();
}

bool FileReader::MovedToNewCommit() {
  FileState fresh;
  if (!LoadFileState(fd_, &fresh).ok() || fresh.slot.seq == st_.slot.seq) return false;
  st_ = std::move(fresh);
  dir_page_ = kNoGroup;
  group_ = kNoGroup;
  entries_.clear();
  return true;
}

Status FileReader::GetOnce(std::string_view key, DynArray* record) {
  const uint64_t g = GroupOf(HashKey(st_.pre.seed, key), st_.pre.modulo, st_.slot.level,
                             st_.slot.split);
  Status s = LoadGroup(g);
  if (!s.ok()) return s;
  // A linear pass: groups are small, and it stays right when a damaged
  // entry breaks the key order.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const EntryView& e) { return e.intact && e.key == key; });
  if (it == entries_.end()) {
    // The key may be the one a damaged entry holds.
    for (const EntryView& e : entries_) {
      if (!e.intact) return Status::Corruption("the record's group holds a damaged entry");
    }
    return Status::NotFound("no such record");
  }
  if (it->kind == kKindInline) {
    record->assign(it->inline_record);
    return Status::Ok();
  }
  const Ref ref = it->separate;
  if (!RefInBounds(Limit(st_), ref)) return Status::Corruption("record points outside the file");
  record->resize(ref.length);
  if (!ReadFull(fd_, record->data(), ref.length, ref.offset)) {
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

Status Reader::Open(const std::string& path, std::unique_ptr<Reader>* reader) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::IoError("cannot open " + path + ": " + std::strerror(errno));
  FileState state;
  Status s = LoadFileState(fd, &state);
  if (!s.ok()) {
    close(fd);
    return s;
  }
  *reader = std::make_unique<FileReader>(fd, std::move(state));
  return Status::Ok();
}

Status StatFile(const std::string& path, FileStats* stats) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::IoError("cannot open " + path + ": " + std::strerror(errno));
  FileState st;
  Status s = LoadFileState(fd, &st);
  close(fd);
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
