/*
 * Builds and removes the folders and files that tests work on. A TempTree makes its root when
 * constructed; its creating methods turn a name into a path below that root, add the parent
 * folders, write, and return the path. They throw on failure, while the destructor passes error
 * codes and ignores them. KeptTree stands apart: its folder outlives the run and is reused by
 * later ones.
 */
#include "tests/support/temp_tree.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "host/hashed/hashed_file.h"

namespace trawl::testing {

namespace fs = std::filesystem;

TempTree::TempTree() {
  char name[] = "/tmp/trawl-tree-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = name;
}

TempTree::~TempTree() {
  std::error_code ec;
  // Restore search permission on folders a test made unreadable.
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Both is_directory and permissions follow links, so links are passed over: a link's target
    // may lie outside the tree. The bits are added before increment steps into the folder, so the
    // walk can then enter it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

std::string TempTree::Path(std::string_view name) const { return root_ + "/" + std::string(name); }

static void MakeParents(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
}

std::string TempTree::Create(std::string_view name, std::string_view content) {
  std::string path = Path(name);
  MakeParents(path);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string TempTree::CreateSize(std::string_view name, int64_t size, char fill) {
  return Create(name, std::string(static_cast<size_t>(size), fill));
}

std::string TempTree::Mkdir(std::string_view name) {
  std::string path = Path(name);
  fs::create_directories(path);
  return path;
}

std::string TempTree::LinkDir(std::string_view link, std::string_view target) {
  return Symlink(link, target);
}

// The target is stored as given and need not exist; a relative one resolves from the link's own
// folder, not from the root.
std::string TempTree::Symlink(std::string_view link, std::string_view target) {
  std::string path = Path(link);
  MakeParents(path);
  if (symlink(std::string(target).c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot link " + path);
  }
  return path;
}

std::string TempTree::CreateHashedFile(std::string_view name,
                                       const std::map<std::string, std::string>& records) {
  std::string path = Path(name);
  MakeParents(path);
  zovix::hashed::Status s = zovix::hashed::Writer::Create(path);
  if (!s.ok()) throw std::runtime_error("cannot create hashed file " + path + ": " + s.message());
  std::unique_ptr<zovix::hashed::Writer> writer;
  s = zovix::hashed::Writer::Open(path, &writer);
  if (!s.ok()) throw std::runtime_error("cannot open hashed file " + path + ": " + s.message());
  // One batch: one commit, so every record is stored once in the file.
  s = writer->Begin();
  // s still holds Begin's result here, so a failed Begin skips the first Put and is thrown under
  // that first key.
  for (const auto& [key, record] : records) {
    if (s.ok()) s = writer->Put(key, record);
    if (!s.ok()) throw std::runtime_error("cannot write " + key + ": " + s.message());
  }
  s = writer->Commit();
  if (!s.ok()) throw std::runtime_error("cannot commit " + path + ": " + s.message());
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string KeptTree(std::string_view name, const std::function<void(const std::string&)>& make) {
  const std::string kept = std::string(TRAWL_BIN_DIR) + "/../test-fixtures/" + std::string(name);
  if (fs::is_directory(kept)) return kept;
  // The process id keeps runs at the same time out of each other's folder.
  const std::string making = kept + ".making-" + std::to_string(getpid());
  fs::create_directories(making);
  std::error_code ignored;
  try {
    make(making);
  } catch (...) {
    fs::remove_all(making, ignored);
    throw;
  }
  // The rename fails when kept is already a filled folder, so the first run to finish wins and the
  // other drops its copy. The check below tells that lost race from a real failure.
  if (rename(making.c_str(), kept.c_str()) != 0) {
    fs::remove_all(making, ignored);  // another run made it meanwhile
  }
  if (!fs::is_directory(kept)) throw std::runtime_error("cannot make " + kept);
  return kept;
}

}  // namespace trawl::testing
