#include "host/files/hashed_probe.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <string_view>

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
  const ProbeResult result = ProbeOpenFile(os, fd);
  const int saved = errno;
  os.Close(fd);
  errno = saved;
  return result;
}

ProbeResult ProbeOpenFile(OsCalls& os, int fd) {
  struct stat st {};
  if (os.Fstat(fd, &st) != 0) return ProbeResult::kUnreadable;
  if (!S_ISREG(st.st_mode)) return ProbeResult::kNotHashed;
  char head[kSignatureTestBytes];
  size_t got = 0;
  while (got < kSignatureTestBytes) {
    const ssize_t n = os.Pread(fd, head + got, kSignatureTestBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < kSignatureTestBytes || !std::string_view(head, got).starts_with(hashed::kSignature)) {
    return ProbeResult::kNotHashed;
  }
  return ProbeResult::kHashed;
}

}  // namespace zovix
