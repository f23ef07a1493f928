// How zvx turns a NAME on its command line into a path, the same way the
// host's file services do: a path when it holds "/" or names something in
// the current folder, else the first ZOVIX_FILEPATH folder that holds it.
// "DICT NAME" (or --dict) names NAME.dict beside the resolved NAME.
#ifndef ZOVIX_TOOLS_ZVX_NAMES_H_
#define ZOVIX_TOOLS_ZVX_NAMES_H_

#include <string>
#include <vector>

namespace zvx {

struct Name {
  std::string given;  // as on the command line, without "DICT "
  bool dict = false;
};

// Splits "DICT NAME" into the dictionary flag and NAME.
Name ParseName(const std::string& word, bool dict_option);

// The ZOVIX_FILEPATH folders (colon-separated; empty entries skipped).
std::vector<std::string> SearchFolders();

// The path of an existing file (or, for a dictionary, of NAME.dict beside
// the existing NAME). False with *error set when NAME is found nowhere.
bool ResolveExisting(const Name& name, std::string* path, std::string* error);

// Where a new file NAME goes: the path itself when it holds "/", else the
// first search folder.
std::string PathForNew(const std::string& name);

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_NAMES_H_
