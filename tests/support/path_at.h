// PathAt: the path a call relative to a folder descriptor names, for test
// OsCalls that pick the calls to fail or watch by path.
#ifndef TESTS_SUPPORT_PATH_AT_H_
#define TESTS_SUPPORT_PATH_AT_H_

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace trawl::testing {

// path itself when dir_fd is AT_FDCWD or path is absolute; else the folder
// open as dir_fd joined with path ("." names the folder), relative to the
// current folder when it lies inside it.
inline std::string PathAt(int dir_fd, const char* path) {
  const std::string name(path);
  if (dir_fd == AT_FDCWD || name.starts_with("/")) return name;
  std::error_code error;
  std::string folder =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir_fd), error).string();
  if (error) return name;
  const std::string cwd = std::filesystem::current_path(error).string();
  if (!error && folder == cwd) {
    folder.clear();
  } else if (!error && folder.starts_with(cwd + "/")) {
    folder.erase(0, cwd.size() + 1);
  }
  if (name == ".") return folder.empty() ? "." : folder;
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_PATH_AT_H_
