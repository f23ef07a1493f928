#include "host/files/held_folders.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace zovix {

void ListedNames::Add(std::string_view name, ListedType type) {
  places_.push_back(static_cast<uint64_t>(bytes_.size()) << 24 | static_cast<uint64_t>(type) << 16 |
                    name.size());
  bytes_ += name;
}

void ListedNames::Sort() {
  // Sorted with each name's first eight bytes beside its place, big-endian
  // and zero-padded, so that most comparisons are one integer comparison
  // (names hold no NUL, so the padding sorts first); only the places are
  // kept, half the memory.
  struct Headed {
    uint64_t head;
    uint64_t place;
  };
  std::vector<Headed> headed;
  headed.reserve(places_.size());
  for (const uint64_t place : places_) {
    const std::string_view name = NameAt(place);
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) {
      head = head << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    }
    headed.push_back({head, place});
  }
  std::sort(headed.begin(), headed.end(), [this](const Headed& a, const Headed& b) {
    if (a.head != b.head) return a.head < b.head;
    return NameAt(a.place) < NameAt(b.place);
  });
  for (size_t i = 0; i < headed.size(); ++i) places_[i] = headed[i].place;
  std::vector<Headed>().swap(headed);
  // The bytes rewritten in the same order, so that a search through the
  // names and a pass over them in order read memory that lies together.
  std::string sorted;
  sorted.reserve(bytes_.size());
  for (uint64_t& place : places_) {
    const std::string_view name = NameAt(place);
    place = static_cast<uint64_t>(sorted.size()) << 24 | (place & 0xffffff);
    sorted += name;
  }
  bytes_.swap(sorted);
}

ListedType ListedNames::Find(std::string_view name) const {
  const auto it = std::lower_bound(
      places_.begin(), places_.end(), name,
      [this](uint64_t place, std::string_view wanted) { return NameAt(place) < wanted; });
  if (it == places_.end() || NameAt(*it) != name) return ListedType::kUnknown;
  return TypeAt(*it);
}

// Each held folder's descriptor closes with its Descriptor, once no Place
// holds it any more.
HeldFolders::~HeldFolders() = default;

HeldFolders::Place HeldFolders::Locate(std::string_view path) const {
  Place place{AT_FDCWD, path.data(), false, nullptr};
  std::lock_guard<AdaptiveLock> lock(mutex_);
  if (const Folder* folder = HeldFolderOf(path)) {
    LocateIn(path, folder->path, folder->fd, place);
    place.holds = folder->descriptor;
  }
  return place;
}

bool HeldFolders::LocateIn(std::string_view path, std::string_view folder_path, int folder_fd,
                           Place& place) {
  const size_t slash = path.rfind('/');
  // Only a plain last name is resolved from a folder: "", "." and ".."
  // keep their meaning as parts of the whole path.
  if (slash == std::string_view::npos || path.substr(0, slash) != folder_path) return false;
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  place.dir_fd = folder_fd;
  place.name = path.data() + slash + 1;
  place.in_held_folder = true;
  return true;
}

const HeldFolders::Folder* HeldFolders::HeldFolderOf(std::string_view path) const {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return nullptr;
  const std::string_view folder = path.substr(0, slash);
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return nullptr;
  // The walk works in the folder it opened last, so the search from the
  // end stops at once.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->path == folder) return &*it;
  }
  return nullptr;
}

void HeldFolders::Hold(std::string_view path, int fd, bool parked,
                       std::shared_ptr<const ListedTypes> listed) {
  auto descriptor = std::make_shared<const Descriptor>(os_, fd);
  std::lock_guard<AdaptiveLock> lock(mutex_);
  held_.push_back({std::string(path), fd, parked, std::move(listed), std::move(descriptor)});
}

int HeldFolders::Find(std::string_view path) const {
  std::lock_guard<AdaptiveLock> lock(mutex_);
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->path == path) return it->fd;
  }
  return -1;
}

int HeldFolders::Open(std::string_view path) {
  const int fd = OpenFolder(path);
  if (fd < 0) return -1;
  Hold(path, fd, false, nullptr);
  return fd;
}

int HeldFolders::TakeParked(std::string_view path) {
  std::lock_guard<AdaptiveLock> lock(mutex_);
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->parked && it->path == path) {
      it->parked = false;
      return it->fd;
    }
  }
  return -1;
}

int HeldFolders::OpenAhead(std::string_view path) { return OpenFolder(path); }

void HeldFolders::Park(std::string_view path, int fd, ListedTypes types) {
  Hold(path, fd, true, std::make_shared<const ListedTypes>(std::move(types)));
}

// The open itself is made outside the lock, so that the other threads'
// calls go on meanwhile: the folder it starts from stays held while
// entries in it are opened.
int HeldFolders::OpenFolder(std::string_view path) const {
  const Place place = Locate(path);
  int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (place.in_held_folder) flags |= O_NOFOLLOW;
  return os_.OpenAt(place.dir_fd, place.name, flags);
}

void HeldFolders::Release(int fd) {
  std::shared_ptr<const Descriptor> descriptor;
  {
    std::lock_guard<AdaptiveLock> lock(mutex_);
    auto it = std::find_if(held_.rbegin(), held_.rend(),
                           [fd](const Folder& folder) { return folder.fd == fd; });
    if (it == held_.rend()) return;
    descriptor = std::move(it->descriptor);
    held_.erase(std::next(it).base());
  }
  // Closed here, outside the lock, once no other thread can find it, or by
  // the last call still made from it when its Place goes.
}

int HeldFolders::Stat(std::string_view path, struct stat* info, bool follow_link) const {
  const Place place = Locate(path);
  return os_.StatAt(place.dir_fd, place.name, info, follow_link ? 0 : AT_SYMLINK_NOFOLLOW);
}

int HeldFolders::StatusOf(std::string_view path, struct stat* info) const {
  std::shared_ptr<const Descriptor> holds;
  int fd = -1;
  {
    std::lock_guard<AdaptiveLock> lock(mutex_);
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (it->path == path) {
        fd = it->fd;
        holds = it->descriptor;
        break;
      }
    }
  }
  if (fd < 0) {
    errno = ENOENT;
    return -1;
  }
  return os_.Fstat(fd, info);
}

void HeldFolders::KeepListedTypes(int fd, ListedTypes types) {
  auto kept = std::make_shared<const ListedTypes>(std::move(types));
  std::lock_guard<AdaptiveLock> lock(mutex_);
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->fd == fd) {
      it->listed = std::move(kept);
      return;
    }
  }
}

ListedType HeldFolders::Listed(std::string_view path) const {
  std::lock_guard<AdaptiveLock> lock(mutex_);
  const Folder* folder = HeldFolderOf(path);
  if (folder == nullptr || folder->listed == nullptr) return ListedType::kUnknown;
  return folder->listed->Find(path.substr(path.rfind('/') + 1));
}

std::shared_ptr<const ListedTypes> HeldFolders::TypesOf(int fd) const {
  std::lock_guard<AdaptiveLock> lock(mutex_);
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->fd == fd) return it->listed;
  }
  return nullptr;
}

}  // namespace zovix
