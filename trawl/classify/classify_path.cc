#include "trawl/classify/classify_path.h"

#include <algorithm>
#include <cstring>

#include "values/value_ops.h"

namespace trawl {
namespace {

// The input/output error code, set when a whole-file read fails without the
// operating system having said why.
constexpr int kInputOutputError = 5;

// The mode tests look at single bits, not at the whole type field: a mode
// with the directory bit and other type bits still counts as a directory.
bool HasBit(uint32_t mode, uint32_t bit) { return (mode & bit) != 0; }
bool HasAllBits(uint32_t mode, uint32_t bits) { return (mode & bits) == bits; }

// What a status says, for anything but a regular file; kPlainFile for a
// regular file, whose content decides the rest.
PathType TypeOf(uint32_t mode, bool link) {
  if (HasBit(mode, zovix::kModeDirectory)) {
    return link ? PathType::kLinkedDirectory : PathType::kDirectory;
  }
  // Named pipes and character devices end here, classified by their status
  // alone: opening a pipe could block and reading a device could never end.
  // Sockets and block devices carry the directory bit and were taken above;
  // the host opens neither, and the walk meets them as empty directories.
  if (!HasBit(mode, zovix::kModeRegular)) {
    return HasBit(mode, zovix::kModeCharSpecial) ? PathType::kSpecialFile : PathType::kUnknownType;
  }
  return PathType::kPlainFile;
}

// Reads a file whose status gave no size (as /proc and /sys files do) to
// its end, in growing steps, up to one byte past the size limit (none with
// kNoSizeLimit). got: the bytes read, -1 on a failed read.
void ReadToEnd(zovix::Host& host, int handle, zovix::DynArray& record, int64_t& got,
               int64_t size_limit) {
  constexpr size_t kFirstStep = 64 * 1024;
  const size_t kMost =
      size_limit == zovix::kNoSizeLimit ? SIZE_MAX / 2 : static_cast<size_t>(size_limit) + 1;
  got = 0;
  size_t done = 0;
  for (size_t room = kFirstStep;; room = std::min(room * 2, kMost)) {
    record.ResizeForOverwrite(room);
    const int64_t n =
        host.ReadBytes(handle, record.data() + done, static_cast<int64_t>(room - done));
    if (n < 0) {
      got = -1;
      return;
    }
    done += static_cast<size_t>(n);
    if (done < room || done == kMost) break;
  }
  record.resize(done);
  got = static_cast<int64_t>(done);
}

constexpr int64_t kFirstBlock = 64 * 1024;
constexpr int64_t kLargestBlock = 256 * 1024;

// Reads a file of size bytes into record block by block, telling watch of
// each, until the end or until watch has enough. The first block is the
// host's read-ahead block, served without a system call; the next is twice
// as large and the rest 256 KiB each, small enough that the watch searches
// each block while the read has left it in the processor's cache, large
// enough that a file read to its end costs few system calls.
//
// A watch that needs the whole file gets record sized to it and filled in
// place (cut to the bytes read when it has enough). One that needs only the
// bytes it has not yet decided on gets every block in one window at the
// start of record, after the last Overlap() bytes of the block before, so
// that a file of any size is read through a buffer that stays in the cache;
// record then ends holding the last bytes it was shown. A read that meets
// the end of the file before size bytes (a file that has shrunk, a /sys
// file whose status says 4096) ends the file there: its block is the last
// the watch is shown. The bytes read (size once the watch has enough), -1
// on a failed read.
int64_t ReadWatched(zovix::Host& host, int handle, zovix::DynArray& record, int64_t size,
                    LoadWatch& watch) {
  const bool whole = watch.NeedsWholeFile();
  const size_t overlap = whole ? 0 : watch.Overlap();
  record.ResizeForOverwrite(whole ? static_cast<size_t>(size)
                                  : static_cast<size_t>(std::min(size, kLargestBlock)) + overlap);
  size_t kept = 0;  // bytes of the blocks before that record holds
  int64_t done = 0;
  for (int64_t block = kFirstBlock; done < size; block = std::min(2 * block, kLargestBlock)) {
    const int64_t want = std::min(block, size - done);
    const int64_t n = host.ReadBytes(handle, record.data() + kept, want);
    if (n < 0) return -1;
    done += n;
    const size_t shown = kept + static_cast<size_t>(n);
    const bool last = done == size || n < want;
    if (watch.Enough(std::string_view(record.data(), shown), static_cast<size_t>(n), last) ||
        last) {
      record.resize(shown);
      return n < want ? done : size;
    }
    if (whole) {
      kept = shown;
    } else {
      kept = std::min(overlap, shown);
      std::memmove(record.data(), record.data() + shown - kept, kept);
    }
  }
  record.clear();  // an empty file
  return done;
}

}  // namespace

PathType ClassifyPath(zovix::Host& host, std::string_view path, zovix::DynArray& record,
                      bool no_load, bool keep_line_feeds, LoadWatch* watch, int64_t size_limit) {
  const auto over_limit = [size_limit](int64_t bytes) {
    return size_limit != zovix::kNoSizeLimit && bytes > size_limit;
  };
  record.clear();

  // An entry its folder's listing called a regular file is opened at once,
  // refusing a link, and the opened descriptor's status is its whole status.
  // An entry swapped since its listing for a link (to a pipe, or out of the
  // tree) fails that open and is reported, never followed. Every other entry
  // (a directory too: a status that cannot be taken, in a folder that can be
  // listed but not searched, is reported here as for any path) takes its
  // status by name first.
  const bool opened_as_listed = host.ListedTypeOf(path) == zovix::ListedType::kRegular;
  zovix::PathInfo status;
  bool link = false;
  int handle = -1;
  if (opened_as_listed) {
    handle = host.OpenForReading(path, zovix::FinalLink::kRefuse);
    if (handle < 0) {
      host.ReportOsError(path);
      return PathType::kNoAccess;
    }
  } else {
    // The path's own status first: it tells a link from what it names, and
    // for anything but a link it is the whole status, so a directory costs
    // one call. Only a link's target is looked at again.
    if (host.LinkStatus(path, status) != 0) {
      host.ReportOsError(path);
      return PathType::kNoAccess;
    }
    link = HasAllBits(status.mode, zovix::kModeSymbolicLink);
    if (link && host.PathStatus(path, status) != 0) {
      // In no-load mode the name is searched whatever the link points at:
      // nothing is read, so a missing target is no error.
      if (no_load) return PathType::kPlainFile;
      host.ReportOsError(path);
      return PathType::kNoAccess;
    }
    if (const PathType type = TypeOf(status.mode, link); type != PathType::kPlainFile) {
      return type;
    }
    // A path that was no link when its status was read is opened refusing
    // one: if it has been swapped for a link since (to a pipe, or out of the
    // tree), the open fails instead of following it. Through a link the host
    // opens for reading only a regular file: a pipe swapped in behind it is
    // handed back unopened, and classified below as what it is.
    handle =
        host.OpenForReading(path, link ? zovix::FinalLink::kFollow : zovix::FinalLink::kRefuse);
    if (handle < 0) {
      host.ReportOsError(path);
      return PathType::kNoAccess;
    }
  }
  // What was opened may not be what the status described: it is read only
  // if it is a regular file too, else it is classified as what it is now.
  zovix::PathInfo opened;
  if (host.HandleStatus(handle, opened) != 0) {
    host.ReportOsError(path);
    host.CloseHandle(handle);
    return PathType::kNoAccess;
  }
  if (const PathType type = TypeOf(opened.mode, link); type != PathType::kPlainFile) {
    host.CloseHandle(handle);
    return type;
  }
  if (opened_as_listed) status = opened;

  // The signature probe comes before the no-load return and the size limit,
  // so a hashed file is recognised in both modes and at any size. A short or
  // failed probe only means "not a hashed file".
  char probe[kSignatureProbeBytes];
  const int64_t probed = host.ReadBytes(handle, probe, kSignatureProbeBytes);
  if (probed == kSignatureProbeBytes &&
      std::string_view(probe, kHashedSignature.size()) == kHashedSignature) {
    host.CloseHandle(handle);
    return PathType::kHashedFile;
  }
  if (no_load) {
    host.CloseHandle(handle);
    return PathType::kPlainFile;
  }
  // The size is taken once, from the status: a file that has grown since is
  // read to its first `size` bytes. A read that meets the end of the file
  // sooner ends the file there: the status of a file in /sys says 4096 bytes
  // over shorter content, and a file that has shrunk holds what is left. A
  // status of 0 bytes over content (a /proc or /sys file) is read to its end
  // instead.
  const int64_t size = status.size;
  const bool sized = !(size == 0 && probed > 0);
  if (over_limit(size)) {
    host.CloseHandle(handle);
    return PathType::kTooLarge;
  }

  host.SeekToStart(handle);
  // The error code is cleared first so that a failed read that sets none
  // is reported as an input/output error and not under a code some earlier
  // call left behind. A negative size cannot be read; it takes the same path
  // as a failed read.
  host.SetOsErrorCode(0);
  int64_t got = -1;
  if (!sized) {
    ReadToEnd(host, handle, record, got, size_limit);
    if (over_limit(got)) {
      host.CloseHandle(handle);
      record.clear();
      return PathType::kTooLarge;
    }
  } else if (size >= 0) {
    // Sized once and read straight into, without first filling the buffer
    // with zeros that the read overwrites at once. A watched read cut short
    // counts as whole: the watch has all it needs.
    if (watch != nullptr && keep_line_feeds) {
      got = ReadWatched(host, handle, record, size, *watch);
    } else {
      record.ResizeForOverwrite(static_cast<size_t>(size));
      got = host.ReadBytes(handle, record.data(), size);
      if (got >= 0 && got < size) record.resize(static_cast<size_t>(got));
    }
  }
  if (got < 0) {
    if (host.OsErrorCode() == 0) host.SetOsErrorCode(kInputOutputError);
    host.ReportOsError(path);
    host.CloseHandle(handle);
    record.clear();
    return PathType::kNoAccess;
  }
  host.CloseHandle(handle);

  if (!keep_line_feeds) zovix::SwapLineFeedsAndMarks(record.data(), record.size());
  return PathType::kPlainFile;
}

}  // namespace trawl
