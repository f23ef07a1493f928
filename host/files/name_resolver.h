// Database file names: how a name a user gives becomes a path.
//
// A name that holds "/" is a path, taken as it is and never searched for.
// A name that names something in the current folder is that thing.
// Otherwise each search folder is tried in order and the first that holds
// the name wins; folders that do not exist are passed over. The search
// folders come from ZOVIX_FILEPATH: colon-separated, an empty entry being
// the current folder. "DICT NAME" names NAME's dictionary, the file
// NAME.dict beside the resolved NAME.
//
// The host's file services and zvx both resolve through here. This unit
// only looks (stat through OsCalls); it never opens a file and never prints.
#ifndef ZOVIX_HOST_FILES_NAME_RESOLVER_H_
#define ZOVIX_HOST_FILES_NAME_RESOLVER_H_

#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/os_calls.h"

namespace zovix {

// The dictionary marker, as the dict argument or as "DICT " before a name.
inline constexpr std::string_view kDictMarker = "DICT";
inline constexpr std::string_view kDictPrefix = "DICT ";
// The dictionary of NAME is NAME followed by this.
inline constexpr std::string_view kDictSuffix = ".dict";

// The search folders of a ZOVIX_FILEPATH value, in order. Every empty entry
// (and so an empty value) is the current folder, ".".
std::vector<std::string> SplitFilePath(std::string_view text);

struct DatabaseName {
  std::string_view file;    // the data file's name, "DICT " taken off
  bool dictionary = false;  // the dictionary of that file is meant
};

// dict "DICT", or a name beginning "DICT " (exactly one blank is taken
// off), names a dictionary. Only the marker in capitals counts. The result
// points into name.
DatabaseName ParseDatabaseName(std::string_view dict, std::string_view name);

// The path of the existing file or folder `name` and its status (links
// followed). False when it is found nowhere, and for an empty name or one
// holding a NUL byte.
bool ResolveName(std::string_view name, std::span<const std::string> folders, OsCalls& os,
                 std::string& path, struct stat& st);

// Where a new file `name` goes: the name itself when it holds "/" or names
// something in the current folder (so that making it fails as it should),
// else inside the first search folder.
std::string PlaceForNewName(std::string_view name, std::span<const std::string> folders,
                            OsCalls& os);

}  // namespace zovix

#endif  // ZOVIX_HOST_FILES_NAME_RESOLVER_H_
