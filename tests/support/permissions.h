// Makes file permissions bind a test process that runs as the superuser, as
// CI machines often do: without this, an unreadable file reads fine.
#ifndef TESTS_SUPPORT_PERMISSIONS_H_
#define TESTS_SUPPORT_PERMISSIONS_H_

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trawl::testing {

// While alive, the capabilities that bypass file permissions are out of the
// process's effective set; they come back when it goes.
class PermissionsBind {
 public:
  PermissionsBind() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~PermissionsBind() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_PERMISSIONS_H_
