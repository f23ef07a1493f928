/*
 * Turns a command-line word into a path by asking the file system with stat. ParseName separates
 * the dictionary flag from the name; ResolveExisting and PathForNew then try the name as given
 * before turning to SearchFolders. The environment is read again on each search, so no state is
 * kept between calls.
 */
#include "tools/zvx/names.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zvx {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

Name ParseName(const std::string& word, bool dict_option) {
  Name n;
  n.dict = dict_option;
  n.given = word;
  // With the option set the word is kept whole, so a file whose own name starts with "DICT " can
  // still be reached.
  if (!dict_option && word.rfind("DICT ", 0) == 0) {
    n.dict = true;
    n.given = word.substr(5);
  }
  return n;
}

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  const char* env = std::getenv("ZOVIX_FILEPATH");
  const std::string text = env ? env : ".";
  size_t start = 0;
  while (start <= text.size()) {
    size_t colon = text.find(':', start);
    if (colon == std::string::npos) colon = text.size();
    // An empty entry has its colon at start and adds nothing: "a::b" gives a and b.
    if (colon > start) folders.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  if (folders.empty()) folders.push_back(".");
  return folders;
}

bool ResolveExisting(const Name& name, std::string* path, std::string* error) {
  std::string found;
  if (name.given.empty()) {
    *error = "empty file name";
    return false;
  }
  if (name.given.find('/') != std::string::npos || Exists(name.given)) {
    found = name.given;
  } else {
    for (const std::string& folder : SearchFolders()) {
      const std::string candidate = Join(folder, name.given);
      if (Exists(candidate)) {
        found = candidate;
        break;
      }
    }
  }
  // A name with "/" was taken above unchecked, so it is tested here.
  if (found.empty() || !Exists(found)) {
    *error = name.given + ": no such file";
    return false;
  }
  *path = name.dict ? found + ".dict" : found;
  return true;
}

std::string PathForNew(const std::string& name) {
  if (name.find('/') != std::string::npos || Exists(name)) return name;
  // front() is valid because SearchFolders falls back to "." rather than return an empty list.
  return Join(SearchFolders().front(), name);
}

}  // namespace zvx
