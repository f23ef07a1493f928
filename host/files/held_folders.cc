#include "host/files/held_folders.h"

#include <fcntl.h>

#include <algorithm>
#include <mutex>

namespace zovix {

void ListedTypes::Add(std::string_view name, ListedType type) {
  entries_.push_back({names_.size(), static_cast<uint32_t>(name.size()), type});
  names_ += name;
}

ListedType ListedTypes::Find(std::string_view name) const {
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), name,
      [this](const Entry& entry, std::string_view wanted) { return NameOf(entry) < wanted; });
  if (it == entries_.end() || NameOf(*it) != name) return ListedType::kUnknown;
  return it->type;
}

HeldFolders::~HeldFolders() {
  for (const Folder& folder : held_) os_.Close(folder.fd);
}

HeldFolders::Place HeldFolders::Locate(std::string_view path) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return LocateHeld(path);
}

HeldFolders::Place HeldFolders::LocateHeld(std::string_view path) const {
  const Place whole{AT_FDCWD, path.data(), false};
  const size_t slash = path.rfind('/');
  // Only a plain last name is resolved from a folder: "", "." and ".."
  // keep their meaning as parts of the whole path.
  if (slash == std::string_view::npos) return whole;
  const std::string_view folder = path.substr(0, slash);
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return whole;
  // The walk works in the folder it opened last, so the search from the
  // end stops at once.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->path == folder) return {it->fd, path.data() + slash + 1, true};
  }
  return whole;
}

int HeldFolders::Open(std::string_view path) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  const Place place = LocateHeld(path);
  int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (place.in_held_folder) flags |= O_NOFOLLOW;
  const int fd = os_.OpenAt(place.dir_fd, place.name, flags);
  if (fd < 0) return -1;
  held_.push_back({std::string(path), fd, {}});
  return fd;
}

void HeldFolders::Release(int fd) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  auto it = std::find_if(held_.rbegin(), held_.rend(),
                         [fd](const Folder& folder) { return folder.fd == fd; });
  if (it == held_.rend()) return;
  held_.erase(std::next(it).base());
  os_.Close(fd);
}

int HeldFolders::Stat(std::string_view path, struct stat* info, bool follow_link) const {
  const Place place = Locate(path);
  return os_.StatAt(place.dir_fd, place.name, info, follow_link ? 0 : AT_SYMLINK_NOFOLLOW);
}

void HeldFolders::KeepListedTypes(int fd, ListedTypes types) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->fd == fd) {
      it->listed = std::move(types);
      return;
    }
  }
}

ListedType HeldFolders::Listed(std::string_view path) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const Place place = LocateHeld(path);
  if (!place.in_held_folder) return ListedType::kUnknown;
  const std::string_view name(place.name,
                              static_cast<size_t>(path.data() + path.size() - place.name));
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->fd == place.dir_fd) return it->listed.Find(name);
  }
  return ListedType::kUnknown;
}

}  // namespace zovix
