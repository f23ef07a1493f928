// The hashed-file reader on an arbitrary file: open it, list every key with
// the key cursor, and read each key listed. Damage may give any status;
// what must never happen is a crash, a hang, a read outside the file or a
// listed key that a sound file then fails to give back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/hashed/hashed_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/record_scan_check.h"

namespace {

using trawl::fuzz::Check;
using trawl::fuzz::CheckRecordScan;
using zovix::DynArray;
namespace hashed = zovix::hashed;

// One scratch file per process, rewritten for every input.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/hashed_fuzz_XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    Check(fd >= 0, "cannot create the scratch file");
    ::close(fd);
    std::atexit([] { ::unlink(ScratchPath().c_str()); });
    return pattern;
  }();
  return path;
}

void WriteScratch(const uint8_t* data, size_t size) {
  const int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_TRUNC);
  Check(fd >= 0, "cannot open the scratch file");
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    Check(n > 0, "cannot write the scratch file");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteScratch(data, size);
  std::unique_ptr<hashed::Reader> reader;
  const hashed::Status opened = hashed::Reader::Open(ScratchPath(), &reader);
  if (!opened.ok()) return 0;
  Check(reader != nullptr, "Open gave Ok without a reader");

  std::vector<DynArray> keys;
  bool damaged = false;
  std::unique_ptr<hashed::KeyCursor> cursor = reader->NewKeyCursor();
  Check(cursor != nullptr, "no key cursor");
  // A sound cursor ends. Inputs are a few KiB, so millions of items mean
  // it goes round in circles.
  for (size_t steps = 0;; ++steps) {
    Check(steps <= (size_t{1} << 22), "the key cursor does not end");
    DynArray key;
    bool done = false;
    const hashed::Status next = cursor->Next(&key, &done);
    if (!next.ok()) {
      Check(next.IsCorruption() || next.code() == hashed::Status::Code::kIoError,
            "the key cursor failed with neither corruption nor an I/O error");
      damaged = true;
      continue;
    }
    if (done) break;
    keys.push_back(std::move(key));
  }

  std::vector<std::string> listed;
  for (const DynArray& key : keys) listed.push_back(key.str());
  CheckRecordScan(*reader, listed);

  for (const DynArray& key : keys) {
    DynArray record;
    const hashed::Status got = reader->Get(key, &record);
    if (!damaged) Check(got.ok() || got.IsCorruption(), "a listed key was not found");
  }
  // A key that cannot be in any file: the reader says NotFound or reports
  // damage, and does not crash.
  DynArray record;
  (void)reader->Get(std::string_view("\xFE\xFD\xFC no such key", 15), &record);
  return 0;
}
