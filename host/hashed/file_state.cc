#include "host/hashed/file_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zovix::hashed {

using namespace format;

bool ReadFull(int fd, char* buffer, uint64_t n, uint64_t off) {
  while (n > 0) {
    const size_t chunk = n > (uint64_t{1} << 30) ? size_t{1} << 30 : static_cast<size_t>(n);
    const ssize_t got = pread(fd, buffer, chunk, static_cast<off_t>(off));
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

bool RefInBounds(uint64_t limit, const Ref& ref) {
  return ref.offset >= kDataStart && ref.length > 0 && ref.offset <= limit &&
         ref.length <= limit - ref.offset;
}

Status ReadUnchecked(int fd, uint64_t limit, const Ref& ref, const Label& what,
                     std::string* out) {
  if (!RefInBounds(limit, ref)) return Status::Corruption(what.str() + " points outside the file");
  out->resize(ref.length);
  if (!ReadFull(fd, out->data(), ref.length, ref.offset)) return ReadError(what);
  return Status::Ok();
}

Status ReadExtent(int fd, uint64_t limit, const Ref& ref, const Label& what,
                  std::string* out) {
  Status s = ReadUnchecked(fd, limit, ref, what, out);
  if (!s.ok()) return s;
  if (Crc32c(*out) != ref.crc) return Status::Corruption(what.str() + " checksum mismatch");
  return Status::Ok();
}

Status LoadFileState(int fd, FileState* st) {
  struct stat info;
  if (fstat(fd, &info) != 0) return Status::IoError(std::string("cannot stat: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Status::Corruption("not a regular file");
  st->file_size = static_cast<uint64_t>(info.st_size);
  char pre[kPreambleBytes];
  if (st->file_size < kPreambleBytes) return Status::Corruption("not a hashed file (too short)");
  if (!ReadFull(fd, pre, kPreambleBytes, 0)) return ReadError("file preamble");
  std::string why;
  if (!DecodePreamble(std::string_view(pre, kPreambleBytes), &st->pre, &why)) {
    return Status::Corruption(why);
  }
  Slot slots[2];
  bool valid[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    char b[kSlotBytes];
    if (st->file_size >= kSlotOffset[i] + kSlotBytes && ReadFull(fd, b, kSlotBytes, kSlotOffset[i])) {
      valid[i] = DecodeSlot(std::string_view(b, kSlotBytes), &slots[i]) &&
                 SlotShapeValid(slots[i], st->pre.modulo);
    }
  }
  if (!valid[0] && !valid[1]) return Status::Corruption("both header slots are damaged");
  st->active = (valid[0] && (!valid[1] || slots[0].seq > slots[1].seq)) ? 0 : 1;
  st->other_valid = valid[1 - st->active];
  st->slot = slots[st->active];
  std::string top;
  Status s = ReadExtent(fd, Limit(*st), st->slot.top, "directory", &top);
  if (!s.ok()) return s;
  if (!DecodeRefs(top, kTagTop, 0, DirPages(st->slot.groups), &st->top)) {
    return Status::Corruption("directory is damaged");
  }
  return Status::Ok();
}

}  // namespace zovix::hashed
