/*
 * Finds a named file by trying the name as given, then in each folder of a search list, and picks
 * the path for a name not yet in use. A name with a slash skips the folders in both cases.
 */
#include "host/files/name_resolver.h"

namespace zovix {
namespace {

bool HoldsByte(std::string_view text, char byte) {
  return text.find(byte) != std::string_view::npos;
}

bool IsCurrentFolder(std::string_view folder) { return folder.empty() || folder == "."; }

// folder "/" name, with no "/" doubled after a folder that ends in one.
std::string JoinPath(std::string_view folder, std::string_view name) {
  if (IsCurrentFolder(folder)) return std::string(name);
  std::string path(folder);
  // back() needs a non-empty string, which the check above ensures.
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::vector<std::string> SplitFilePath(std::string_view text) {
  std::vector<std::string> folders;
  for (;;) {
    const std::size_t colon = text.find(':');
    const std::string_view folder = text.substr(0, colon);
    // An empty part means the current folder: "a::b" gives "a", ".", "b", and an empty text gives
    // one ".".
    folders.emplace_back(folder.empty() ? "." : folder);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return folders;
}

DatabaseName ParseDatabaseName(std::string_view dict, std::string_view name) {
  DatabaseName parsed{name, dict == kDictMarker};
  if (!parsed.dictionary && name.starts_with(kDictPrefix)) {
    parsed.dictionary = true;
    parsed.file.remove_prefix(kDictPrefix.size());
  }
  return parsed;
}

bool ResolveName(std::string_view name, std::span<const std::string> folders, OsCalls& os,
                 std::string& path, struct stat& st) {
  // c_str() would end at a NUL byte, so the status taken would be that of a shorter name.
  if (name.empty() || HoldsByte(name, '\0')) return false;
  path.assign(name);
  if (HoldsByte(name, '/')) return os.Stat(path.c_str(), &st) == 0;
  if (os.Stat(path.c_str(), &st) == 0) return true;
  for (const std::string& folder : folders) {
    if (IsCurrentFolder(folder)) continue;  // tried first, above
    path = JoinPath(folder, name);
    if (os.Stat(path.c_str(), &st) == 0) return true;
  }
  return false;
}

std::string PlaceForNewName(std::string_view name, std::span<const std::string> folders,
                            OsCalls& os) {
  struct stat st {};
  const std::string as_given(name);
  // Lstat finds a symbolic link even when its target is missing, so such a name also stays as
  // given.
  if (folders.empty() || HoldsByte(name, '/') || os.Lstat(as_given.c_str(), &st) == 0) {
    return as_given;
  }
  return JoinPath(folders.front(), name);
}

}  // namespace zovix
