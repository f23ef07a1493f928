#include "host/hashed/file_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace zovix::hashed {

using namespace format;

Status OpenStoreFile(OsCalls* os, const std::string& path, int access, int* fd) {
  const int opened = os->Open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return Status::IoError("cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  std::string why;
  int flags = -1;
  if (os->Fstat(opened, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else if ((flags = os->Fcntl(opened, F_GETFL, 0)) < 0 ||
             os->Fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
  }
  if (!why.empty()) {
    os->Close(opened);
    return Status::IoError("cannot open " + path + ": " + why);
  }
  *fd = opened;
  return Status::Ok();
}

bool ReadFull(const OpenFile& file, char* buffer, uint64_t n, uint64_t off) {
  while (n > 0) {
    const size_t chunk = n > (uint64_t{1} << 30) ? size_t{1} << 30 : static_cast<size_t>(n);
    const ssize_t got = file.os->Pread(file.fd, buffer, chunk, static_cast<off_t>(off));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) {
      errno = 0;
      return false;
    }
    buffer += got;
    n -= static_cast<uint64_t>(got);
    off += static_cast<uint64_t>(got);
  }
  return true;
}

static Status ReadError(const Label& label) {
  const std::string what = label.str();
  if (errno == 0) return Status::Corruption(what + " is cut short (file truncated)");
  return Status::IoError("cannot read " + what + ": " + std::strerror(errno));
}

namespace {

struct flock ReaderLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kReaderLockOffset);
  lock.l_len = 1;
  return lock;
}

}  // namespace

bool HoldReaderLock(const OpenFile& file) {
  struct flock lock = ReaderLock(F_RDLCK);
  return file.os->RangeLock(file.fd, F_OFD_SETLK, &lock) == 0;
}

bool ReadersHoldLock(const OpenFile& file) {
  // Would a write lock on the byte conflict? Only with a reader's shared
  // lock: the writer's own exclusive flock is another kind of lock.
  struct flock lock = ReaderLock(F_WRLCK);
  if (file.os->RangeLock(file.fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool RefInBounds(uint64_t limit, const Ref& ref) {
  return ref.offset >= kDataStart && ref.length > 0 && ref.offset <= limit &&
         ref.length <= limit - ref.offset;
}

Status ReadUnchecked(const OpenFile& file, uint64_t limit, const Ref& ref, const Label& what,
                     std::string* out) {
  if (!RefInBounds(limit, ref)) return Status::Corruption(what.str() + " points outside the file");
  out->resize(ref.length);
  if (!ReadFull(file, out->data(), ref.length, ref.offset)) return ReadError(what);
  return Status::Ok();
}

Status ReadExtent(const OpenFile& file, uint64_t limit, const Ref& ref, const Label& what,
                  std::string* out) {
  Status s = ReadUnchecked(file, limit, ref, what, out);
  if (!s.ok()) return s;
  if (Crc32c(*out) != ref.crc) return Status::Corruption(what.str() + " checksum mismatch");
  return Status::Ok();
}

namespace {

// A large record is checked and read in pieces of this size.
constexpr uint64_t kRecordPieceBytes = uint64_t{1} << 20;

// Calls each(offset, n, hole) for the runs of [offset, offset + length) in
// order, telling the runs a sparse file holds no data for (hole: they read
// as zeros) from the rest. Where the file system cannot tell, all is data.
template <typename Each>
Status ForEachRun(const OpenFile& file, uint64_t offset, uint64_t length, Each each) {
  const uint64_t end = offset + length;
  for (uint64_t at = offset; at < end;) {
    const off_t data = file.os->Seek(file.fd, static_cast<off_t>(at), SEEK_DATA);
    uint64_t next = end;
    bool hole = false;
    if (data >= 0 && static_cast<uint64_t>(data) > at) {
      hole = true;
      next = std::min<uint64_t>(static_cast<uint64_t>(data), end);
    } else if (data < 0 && errno == ENXIO) {
      hole = true;  // no data from here to the end of the file
    } else if (data >= 0) {
      const off_t gap = file.os->Seek(file.fd, static_cast<off_t>(at), SEEK_HOLE);
      if (gap >= 0 && static_cast<uint64_t>(gap) > at) {
        next = std::min<uint64_t>(static_cast<uint64_t>(gap), end);
      }
    }
    Status s = each(at, next - at, hole);
    if (!s.ok()) return s;
    at = next;
  }
  return Status::Ok();
}

// A hole runs to the end of the file at most: past it the extent is cut
// short, not zeros.
Status CheckCovered(const OpenFile& file, const Ref& ref, const Label& what) {
  struct stat info {};
  if (file.os->Fstat(file.fd, &info) != 0) {
    return Status::IoError("cannot read " + what.str() + ": " + std::strerror(errno));
  }
  if (static_cast<uint64_t>(info.st_size) < ref.offset + ref.length) {
    return Status::Corruption(what.str() + " is cut short (file truncated)");
  }
  return Status::Ok();
}

}  // namespace

Status VerifyRecordExtent(const OpenFile& file, uint64_t limit, const Ref& ref, const Label& what) {
  if (!RefInBounds(limit, ref)) return Status::Corruption(what.str() + " points outside the file");
  Status s = CheckCovered(file, ref, what);
  if (!s.ok()) return s;
  std::string piece(std::min<uint64_t>(ref.length, kRecordPieceBytes), '\0');
  uint32_t crc = 0;
  s = ForEachRun(file, ref.offset, ref.length, [&](uint64_t at, uint64_t n, bool hole) {
    if (hole) {
      crc = Crc32cOverZeros(n, crc);
      return Status::Ok();
    }
    for (uint64_t done = 0; done < n;) {
      const uint64_t step = std::min<uint64_t>(n - done, piece.size());
      if (!ReadFull(file, piece.data(), step, at + done)) return ReadError(what);
      crc = Crc32c(std::string_view(piece.data(), step), crc);
      done += step;
    }
    return Status::Ok();
  });
  if (!s.ok()) return s;
  if (crc != ref.crc) return Status::Corruption(what.str() + " checksum mismatch");
  return Status::Ok();
}

Status ReadRecordExtent(const OpenFile& file, uint64_t limit, const Ref& ref, const Label& what,
                        const std::function<char*(size_t)>& make_room) {
  if (!RefInBounds(limit, ref)) return Status::Corruption(what.str() + " points outside the file");
  if (Status s = CheckCovered(file, ref, what); !s.ok()) return s;
  // An extent wholly backed by data is read straight into place. One over a
  // hole is checked first: a hostile file can claim many 2 GiB records
  // over one sparse range, and only a record that checks is worth memory.
  const off_t data = file.os->Seek(file.fd, static_cast<off_t>(ref.offset), SEEK_DATA);
  const off_t gap = data == static_cast<off_t>(ref.offset)
                        ? file.os->Seek(file.fd, static_cast<off_t>(ref.offset), SEEK_HOLE)
                        : -1;
  const bool dense = (data < 0 && errno != ENXIO) ||
                     (gap >= 0 && static_cast<uint64_t>(gap) >= ref.offset + ref.length);
  if (!dense) {
    Status s = VerifyRecordExtent(file, limit, ref, what);
    if (!s.ok()) return s;
  }
  char* out = nullptr;
  try {
    out = make_room(ref.length);
  } catch (const std::bad_alloc&) {
    return Status::IoError("not enough memory to hold the " + std::to_string(ref.length) +
                           " bytes of " + what.str());
  }
  uint32_t crc = 0;
  Status s = ForEachRun(file, ref.offset, ref.length, [&](uint64_t at, uint64_t n, bool hole) {
    char* into = out + (at - ref.offset);
    if (hole) {
      std::memset(into, 0, n);
      crc = Crc32cOverZeros(n, crc);
      return Status::Ok();
    }
    if (!ReadFull(file, into, n, at)) return ReadError(what);
    crc = Crc32c(std::string_view(into, n), crc);
    return Status::Ok();
  });
  if (!s.ok()) return s;
  if (crc != ref.crc) return Status::Corruption(what.str() + " checksum mismatch");
  return Status::Ok();
}

Status ReadGroupExtent(const OpenFile& file, uint64_t limit, const Ref& ref, uint64_t g,
                       std::string* out) {
  const Label what("group", g);
  const auto bad = [&](const char* why) { return Status::Corruption(what.str() + why); };
  if (!RefInBounds(limit, ref)) return bad(" points outside the file");
  if (ref.length > kMaxGroupExtentBytes) return bad(" is too long");
  if (ref.length < kExtentHeaderBytes) return bad(" has a bad header");
  // The first piece holds the header and, for most groups, the whole
  // group: one read, and never more than a piece before the header is
  // checked.
  constexpr uint64_t kFirstPiece = 64 * 1024;
  const uint64_t first = std::min<uint64_t>(ref.length, kFirstPiece);
  out->clear();
  out->resize(first);
  if (!ReadFull(file, out->data(), first, ref.offset)) return ReadError(what);
  Decoder d(*out);
  uint32_t count = 0;
  if (!ReadExtentHeader(&d, kTagGroup, g, &count)) return bad(" has a bad header");
  const uint64_t body = ref.length - kExtentHeaderBytes;
  if (count > body / (kEntryFixedBytes + 1) || body > uint64_t{count} * kMaxEntryBytes) {
    return bad(" has a bad entry count");
  }
  // Capacity only: pages are touched as bytes arrive.
  out->reserve(ref.length);
  uint64_t at = kExtentHeaderBytes;  // where the next entry starts
  for (uint32_t entry = 0; entry < count;) {
    uint64_t length = 0;
    const EntryFit fit = at < out->size() ? MeasureEntry(std::string_view(*out).substr(at), &length)
                                          : EntryFit::kNeedMore;
    if (fit == EntryFit::kBad) return bad(" holds an impossible entry");
    if (fit == EntryFit::kOk) {
      if (length > ref.length - at) return bad(" has an entry that runs past the group");
      at += length;
      ++entry;
      if (at <= out->size()) continue;
    }
    // Read on: at least to the next entry's fixed part, doubling the piece.
    const uint64_t have = out->size();
    if (have >= ref.length) return bad(" has an entry that runs past the group");
    const uint64_t want = std::max<uint64_t>({at + kEntryFixedBytes, have * 2, kFirstPiece});
    const uint64_t n = std::min<uint64_t>(want, ref.length) - have;
    out->resize(have + n);
    if (!ReadFull(file, out->data() + have, n, ref.offset + have)) return ReadError(what);
  }
  if (at != ref.length) return bad(" has trailing bytes");
  if (out->size() < ref.length) {
    const uint64_t have = out->size();
    out->resize(ref.length);
    if (!ReadFull(file, out->data() + have, ref.length - have, ref.offset + have)) {
      return ReadError(what);
    }
  }
  return Status::Ok();
}

Directory::Directory(const std::vector<Ref>& dense) : pages_(dense.size()) {
  for (uint64_t page = 0; page < dense.size(); ++page) {
    if (dense[page].none()) continue;
    used_.push_back(page);
    refs_.push_back(dense[page]);
  }
  if (refs_.size() == pages_) used_.clear();
}

Ref Directory::operator[](uint64_t page) const {
  if (refs_.size() == pages_) return page < pages_ ? refs_[page] : Ref{};
  const auto it = std::lower_bound(used_.begin(), used_.end(), page);
  if (it == used_.end() || *it != page) return Ref{};
  return refs_[static_cast<size_t>(it - used_.begin())];
}

uint64_t Directory::NextUsed(uint64_t page) const {
  if (refs_.size() == pages_) return page < pages_ ? page : pages_;
  const auto it = std::lower_bound(used_.begin(), used_.end(), page);
  return it == used_.end() ? pages_ : *it;
}

std::vector<Ref> Directory::Dense() const {
  if (refs_.size() == pages_) return refs_;
  std::vector<Ref> dense(pages_);
  for (size_t i = 0; i < used_.size(); ++i) dense[used_[i]] = refs_[i];
  return dense;
}

Status ReadDirectory(const OpenFile& file, uint64_t limit, const Slot& slot, Directory* dir) {
  const Ref& ref = slot.top;
  const uint64_t pages = DirPages(slot.groups);
  if (!RefInBounds(limit, ref)) return Status::Corruption("directory points outside the file");
  if (ref.length != kExtentHeaderBytes + pages * kRefBytes) {
    return Status::Corruption("directory is damaged");
  }
  Directory out;
  out.pages_ = pages;
  // Pieces of whole Refs; the checksum runs over them as they come.
  constexpr uint64_t kPieceBytes = 4096 * kRefBytes;
  std::string piece(std::min<uint64_t>(ref.length, kPieceBytes), '\0');
  if (!ReadFull(file, piece.data(), kExtentHeaderBytes, ref.offset)) return ReadError("directory");
  Decoder d(std::string_view(piece.data(), kExtentHeaderBytes));
  uint32_t count = 0;
  if (!ReadExtentHeader(&d, kTagTop, 0, &count) || count != pages) {
    return Status::Corruption("directory is damaged");
  }
  uint32_t crc = Crc32c(std::string_view(piece.data(), kExtentHeaderBytes));
  for (uint64_t page = 0; page < pages;) {
    const uint64_t n = std::min<uint64_t>(pages - page, kPieceBytes / kRefBytes);
    const uint64_t at = ref.offset + kExtentHeaderBytes + page * kRefBytes;
    if (!ReadFull(file, piece.data(), n * kRefBytes, at)) return ReadError("directory");
    crc = Crc32c(std::string_view(piece.data(), n * kRefBytes), crc);
    for (uint64_t i = 0; i < n; ++i, ++page) {
      const Ref r = GetRef(piece.data() + i * kRefBytes);
      if (r.none()) continue;
      out.used_.push_back(page);
      out.refs_.push_back(r);
    }
  }
  if (crc != ref.crc) return Status::Corruption("directory checksum mismatch");
  if (out.refs_.size() == out.pages_) out.used_.clear();
  *dir = std::move(out);
  return Status::Ok();
}

namespace {

constexpr int kLoadAttempts = 8;

struct Slots {
  Slot slot[2];
  bool valid[2] = {false, false};
  bool impossible = false;  // a slot whose checksum matches describes no possible file
  int read_errno = 0;       // a slot could not be read: nothing can be said of the file
  int current() const { return (valid[0] && (!valid[1] || slot[0].seq > slot[1].seq)) ? 0 : 1; }
};

// A slot that cannot be read is not a damaged slot: taking the other one
// would go back a commit (and a writer would then write over the newest).
Slots ReadSlots(const OpenFile& file, uint32_t modulo) {
  Slots out;
  for (int i = 0; i < 2; ++i) {
    char b[kSlotBytes];
    if (!ReadFull(file, b, kSlotBytes, kSlotOffset[i])) {
      if (errno != 0) out.read_errno = errno;
      continue;
    }
    if (!DecodeSlot(std::string_view(b, kSlotBytes), &out.slot[i])) continue;
    out.valid[i] = SlotShapeValid(out.slot[i], modulo);
    out.impossible = out.impossible || !out.valid[i];
  }
  return out;
}

}  // namespace

uint64_t CurrentCommit(const OpenFile& file, uint32_t modulo) {
  const Slots slots = ReadSlots(file, modulo);
  const int c = slots.current();
  return slots.valid[c] && slots.read_errno == 0 ? slots.slot[c].seq : 0;
}

Status LoadFileState(const OpenFile& file, FileState* st) {
  struct stat info;
  if (file.os->Fstat(file.fd, &info) != 0)
    return Status::IoError(std::string("cannot stat: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Status::Corruption("not a regular file");
  if (static_cast<uint64_t>(info.st_size) < kPreambleBytes) {
    return Status::Corruption("not a hashed file (too short)");
  }
  char pre[kPreambleBytes];
  if (!ReadFull(file, pre, kPreambleBytes, 0)) return ReadError("file preamble");
  std::string why;
  if (!DecodePreamble(std::string_view(pre, kPreambleBytes), &st->pre, &why)) {
    return Status::Corruption(why);
  }
  for (int attempt = 1;; ++attempt) {
    const Slots slots = ReadSlots(file, st->pre.modulo);
    if (slots.read_errno != 0) {
      return Status::IoError(std::string("cannot read the header: ") +
                             std::strerror(slots.read_errno));
    }
    if (!slots.valid[0] && !slots.valid[1]) {
      return Status::Corruption(slots.impossible
                                    ? "header describes an impossible file (groups, level or "
                                      "split out of range)"
                                    : "both header slots are damaged");
    }
    st->active = slots.current();
    st->other_valid = slots.valid[1 - st->active];
    st->slot = slots.slot[st->active];
    // The size is taken after the slot: a writer extends the file before it
    // writes a slot, so the size covers everything this commit uses.
    if (file.os->Fstat(file.fd, &info) != 0) {
      return Status::IoError(std::string("cannot stat: ") + std::strerror(errno));
    }
    st->file_size = static_cast<uint64_t>(info.st_size);
    const Status s = ReadDirectory(file, Limit(*st), st->slot, &st->top);
    if (s.ok() || !s.IsCorruption() || attempt == kLoadAttempts) return s;
    // A writer that committed twice since the slot was read may have reused
    // the directory's space: then read the newer commit.
    if (CurrentCommit(file, st->pre.modulo) == st->slot.seq) return s;
  }
}

}  // namespace zovix::hashed
