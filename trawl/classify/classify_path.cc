#include "trawl/classify/classify_path.h"

#include "values/value_ops.h"

namespace trawl {
namespace {

// The input/output error code, set when a whole-file read comes back short
// without the operating system having said why.
constexpr int kInputOutputError = 5;

// The mode tests look at single bits, not at the whole type field: a mode
// with the directory bit and other type bits still counts as a directory.
bool HasBit(uint32_t mode, uint32_t bit) { return (mode & bit) != 0; }
bool HasAllBits(uint32_t mode, uint32_t bits) { return (mode & bits) == bits; }

}  // namespace

PathType ClassifyPath(zovix::Host& host, std::string_view path,
                      zovix::DynArray& record, bool no_load) {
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
  // Named pipes and character devices end here, classified by their status
  // alone: opening a pipe could block and reading a device could never end.
  // Sockets and block devices carry the directory bit and were taken above;
  // the host opens neither, and the walk meets them as empty directories.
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
  if (no_load) {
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
#if defined(__cpp_lib_string_resize_and_overwrite)
    // Sized once and read straight into, without first filling the buffer
    // with zeros that the read overwrites at once.
    record.bytes().resize_and_overwrite(static_cast<size_t>(size), [&](char* buffer, size_t) {
      got = host.ReadBytes(handle, buffer, size);
      return got > 0 ? static_cast<size_t>(got) : size_t{0};
    });
#else
    record.resize(static_cast<size_t>(size));
    got = host.ReadBytes(handle, record.data(), size);
#endif
  }
  if (got != size) {
    if (host.OsErrorCode() == 0) host.SetOsErrorCode(kInputOutputError);
    host.ReportOsError(path);
    host.CloseHandle(handle);
    record.clear();
    return PathType::kNoAccess;
  }
  host.CloseHandle(handle);

  zovix::LineFeedsToMarks(record.data(), record.size());
  return PathType::kPlainFile;
}

}  // namespace trawl
