#include "trawl/classify/classify_path.h"

#include <cstring>

namespace trawl {
namespace {

// The input/output error code, set when a whole-file read comes back short
// without the operating system having said why.
constexpr int kInputOutputError = 5;

// Turns every line feed of [data, data + size) into an attribute mark, in
// one pass; each search starts at the byte after the previous line feed.
void LineFeedsToMarks(char* data, size_t size) {
  char* const end = data + size;
  char* p = data;
  while (p < end) {
    p = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    *p++ = zovix::kAttributeMark;
  }
}

// The mode tests look at single bits, not at the whole type field: a mode
// with the directory bit and other type bits still counts as a directory.
bool HasBit(uint32_t mode, uint32_t bit) { return (mode & bit) != 0; }
bool HasAllBits(uint32_t mode, uint32_t bits) { return (mode & bits) == bits; }

}  // namespace

PathType ClassifyPath(zovix::Host& host, std::string_view path,
                      zovix::DynArray& record, int no_load) {
  record.clear();

  zovix::PathInfo status;
  if (host.PathStatus(path, status) != 0) {
    host.ReportOsError(path);
    return PathType::kNoAccess;
  }

  if (HasBit(status.mode, zovix::kModeDirectory)) {
    zovix::PathInfo link_status;
    if (host.LinkStatus(path, link_status) != 0) return PathType::kDirectory;
    return HasAllBits(link_status.mode, zovix::kModeSymbolicLink)
               ? PathType::kLinkedDirectory
               : PathType::kDirectory;
  }
  // Named pipes, sockets and devices end here, classified by their status
  // alone: opening a pipe could block and reading a device could never end.
  if (!HasBit(status.mode, zovix::kModeRegular)) {
    return HasBit(status.mode, zovix::kModeCharSpecial) ? PathType::kSpecialFile
                                                        : PathType::kUnknownType;
  }

  const int handle = host.OpenForReading(path);
  if (handle < 0) {
    host.ReportOsError(path);
    return PathType::kNoAccess;
  }

  // The signature probe comes before the no-load return and the size limit,
  // so a hashed file is recognised in both modes and at any size. A short or
  // failed probe only means "not a hashed file".
  char probe[kSignatureProbeBytes];
  if (host.ReadBytes(handle, probe, kSignatureProbeBytes) == kSignatureProbeBytes &&
      std::string_view(probe, kHashedSignature.size()) == kHashedSignature) {
    host.CloseHandle(handle);
    return PathType::kHashedFile;
  }
  if (no_load != 0) {
    host.CloseHandle(handle);
    return PathType::kPlainFile;
  }
  // The size is taken once, from the status: a file that has grown since is
  // read to its first `size` bytes, one that has shrunk fails the count test.
  const int64_t size = status.size;
  if (size > kMaxPlainFileBytes) {
    host.CloseHandle(handle);
    return PathType::kTooLarge;
  }

  host.SeekToStart(handle);
  // The error code is cleared first so that a short read, which sets none,
  // is reported as an input/output error and not under a code some earlier
  // call left behind. A negative size cannot be read; it takes the same path
  // as a short read.
  host.SetOsErrorCode(0);
  int64_t got = -1;
  if (size >= 0) {
    record.resize(static_cast<size_t>(size));
    got = host.ReadBytes(handle, record.data(), size);
  }
  if (got != size) {
    if (host.OsErrorCode() == 0) host.SetOsErrorCode(kInputOutputError);
    host.ReportOsError(path);
    host.CloseHandle(handle);
    record.clear();
    return PathType::kNoAccess;
  }
  host.CloseHandle(handle);

  LineFeedsToMarks(record.data(), record.size());
  return PathType::kPlainFile;
}

}  // namespace trawl
