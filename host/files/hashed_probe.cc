#include "host/files/hashed_probe.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "host/files/read_to_end.h"
#include "host/hashed/hashed_file.h"

namespace zovix {
namespace {

// The seven signature bytes and the version byte, which must exist.
constexpr std::size_t kSignatureTestBytes = hashed::kSignature.size() + 1;

// Never wait on a FIFO or a device, never take a controlling terminal.
constexpr int kProbeFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

ProbeResult ProbeHashedFile(OsCalls& os, const std::string& path) {
  const int fd = os.Open(path.c_str(), kProbeFlags);
  if (fd < 0) return ProbeResult::kUnreadable;
  std::string head;
  struct stat st {};
  const bool regular = os.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) ReadToEnd(os, fd, head, kSignatureTestBytes);
  const int saved = errno;
  os.Close(fd);
  errno = saved;
  if (!regular || head.size() < kSignatureTestBytes || !head.starts_with(hashed::kSignature)) {
    return ProbeResult::kNotHashed;
  }
  return ProbeResult::kHashed;
}

}  // namespace zovix
