// HeldFolders: the folders the host keeps open while the command walks
// them, each with its descriptor.
//
// A path that lies directly in a held folder (the folder's path as it was
// opened, "/", one name) is resolved from the folder's descriptor with
// fstatat and openat instead of from the start of the path. So the cost of
// a call does not grow with the depth of the path, and a folder renamed or
// replaced by a symbolic link after it was opened cannot move the calls
// outside it: they keep going to the folder that was opened. A folder
// opened inside a held folder refuses a symbolic link in its place.
//
// Never reports anything: callers get -1 and errno, as from the system.
//
// The run's worker threads resolve paths through the run's HeldFolders too,
// so that work done ahead makes the calls the walk would make; every call
// may therefore run on several threads while the walk opens and releases
// folders. A folder is released only after the work on its entries has
// ended, but a worker may resolve a path that is none of its entries (a
// command word inside a folder an earlier word walks): so the Place that
// Locate gives holds the folder's descriptor open until the Place goes, and
// a folder released meanwhile is closed then. Its descriptor number can
// never be given to another folder while a call is made from it.
//
// A worker may open a folder ahead of the walk (OpenAhead) and, once it has
// listed it, park it (Park): it is held and resolves paths like any other
// until the walk's open of the same path takes it over (TakeParked)
// without opening it again, so the walk holds exactly the folder whose
// listing the worker read.
#ifndef ZOVIX_HOST_FILES_HELD_FOLDERS_H_
#define ZOVIX_HOST_FILES_HELD_FOLDERS_H_

#include <fcntl.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/os_calls.h"
#include "host/parallel/adaptive_lock.h"

namespace zovix {

// A folder's names, each with the type its listing gave it: the names back
// to back in one buffer and one 8-byte place per name, so a folder of a
// million names costs a few allocations and about 8 bytes a name beyond
// its bytes. Made by one listing, then shared read-only by the listing's
// key list and the held folder's types.
class ListedNames {
 public:
  // Adds a name (under 64 KiB; the system's are at most 255 bytes) in
  // listing order.
  void Add(std::string_view name, ListedType type);
  // Puts the names in byte order, as Find needs.
  void Sort();
  size_t size() const { return places_.size(); }
  std::string_view Name(size_t i) const { return NameAt(places_[i]); }
  // The type listed for name, kUnknown when it is not listed. Sorted only.
  ListedType Find(std::string_view name) const;

 private:
  // Where a name is: offset << 24 | type << 16 | length.
  std::string_view NameAt(uint64_t place) const {
    return std::string_view(bytes_).substr(place >> 24, place & 0xffff);
  }
  static ListedType TypeAt(uint64_t place) { return static_cast<ListedType>(place >> 16 & 0xff); }
  std::string bytes_;
  std::vector<uint64_t> places_;
};

// The types a folder's listing gave its entries, by name (kUnknown for a
// name listed as neither a regular file nor a directory, or not listed).
class ListedTypes {
 public:
  ListedTypes() = default;
  // names sorted.
  explicit ListedTypes(std::shared_ptr<const ListedNames> names) : names_(std::move(names)) {}
  ListedType Find(std::string_view name) const {
    return names_ == nullptr ? ListedType::kUnknown : names_->Find(name);
  }

 private:
  std::shared_ptr<const ListedNames> names_;
};

class HeldFolders {
 public:
  explicit HeldFolders(OsCalls& os) : os_(os) {}
  ~HeldFolders();  // closes every descriptor still held
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // A held folder's descriptor, closed when the last of the folder itself
  // and the Places made from it lets it go.
  class Descriptor {
   public:
    Descriptor(OsCalls& os, int fd) : os_(os), fd_(fd) {}
    ~Descriptor() { os_.Close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

   private:
    OsCalls& os_;
    int fd_;
  };

  // Where a call on path starts: the descriptor of the held folder that
  // holds it and its last name, or AT_FDCWD and the whole path. path is
  // NUL-terminated; name points into it. A Place from Locate keeps dir_fd
  // open while it lasts, even if the folder is released meanwhile.
  struct Place {
    int dir_fd = AT_FDCWD;
    const char* name = nullptr;
    bool in_held_folder = false;
    std::shared_ptr<const Descriptor> holds;  // dir_fd's, when Locate found it
  };
  Place Locate(std::string_view path) const;
  // Where a call on path starts when path lies directly in the folder of
  // folder_path, held as folder_fd: as Locate would find it, without the
  // lock, for a caller that knows the folder stays held meanwhile. false
  // when path does not lie directly in that folder.
  static bool LocateIn(std::string_view path, std::string_view folder_path, int folder_fd,
                       Place& place);

  // Opens the folder at path (NUL-terminated) and holds it: its descriptor,
  // or -1 with errno set. Inside a held folder a symbolic link in its place
  // is refused (ELOOP); a path elsewhere is opened as given, links and all.
  int Open(std::string_view path);
  // Opens the folder at path as Open does, but does not hold it yet: the
  // caller parks it with Park or closes it.
  int OpenAhead(std::string_view path);
  // Holds fd, which OpenAhead gave for path, with what its listing said of
  // its entries, parked until TakeParked takes it.
  void Park(std::string_view path, int fd, ListedTypes types);
  // The descriptor of the folder parked for path, held from now on as if
  // Open had opened it; -1 when none is parked.
  int TakeParked(std::string_view path);
  // The descriptor of the folder held for path, the latest if several; -1
  // when none is.
  int Find(std::string_view path) const;
  // Stops holding fd, which Open gave or Park holds, and closes it.
  void Release(int fd);

  // fstatat from where path starts; follow_link false is lstat.
  int Stat(std::string_view path, struct stat* info, bool follow_link) const;
  // fstat of the folder held for path (the latest, if several): 0, or -1
  // with errno set (ENOENT when none is held).
  int StatusOf(std::string_view path, struct stat* info) const;

  // Keeps the types the latest listing of the held folder fd gave, in place
  // of those of an earlier listing, until the folder is released.
  void KeepListedTypes(int fd, ListedTypes types);
  // What the latest listing of the held folder that path lies directly in
  // said of path's last name; kUnknown for a path in no held folder.
  ListedType Listed(std::string_view path) const;
  // The types the latest listing of the held folder fd gave (none kept:
  // empty), for a caller that resolves paths in it with LocateIn.
  std::shared_ptr<const ListedTypes> TypesOf(int fd) const;

 private:
  struct Folder {
    std::string path;
    int fd;
    bool parked;  // opened ahead, not yet taken over
    // What its latest listing said of its entries; shared with the workers
    // that resolve paths in it without the lock.
    std::shared_ptr<const ListedTypes> listed;
    std::shared_ptr<const Descriptor> descriptor;
  };

  // The held folder path lies directly in, the latest if several; null
  // when none. With mutex_ held.
  const Folder* HeldFolderOf(std::string_view path) const;
  void Hold(std::string_view path, int fd, bool parked, std::shared_ptr<const ListedTypes> listed);
  int OpenFolder(std::string_view path) const;  // OpenAhead, without holding

  OsCalls& os_;
  // One lock, held for a few instructions at a time and never over a
  // system call: the walk and the workers meet at it, and a reader-writer
  // lock there cost the walk more in hand-offs than it saved.
  mutable AdaptiveLock mutex_;
  std::vector<Folder> held_;  // innermost (latest) last
};

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_HELD_FOLDERS_H_
