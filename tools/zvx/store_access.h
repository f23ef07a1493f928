// Finding and opening the hashed file a zvx command names. Each function
// reports its own failure as one error line on the console and returns
// false; the caller then ends with kExitError.
#ifndef ZOVIX_TOOLS_ZVX_STORE_ACCESS_H_
#define ZOVIX_TOOLS_ZVX_STORE_ACCESS_H_

#include <memory>
#include <string>
#include <string_view>

#include "host/hashed/hashed_file.h"
#include "tools/zvx/commands.h"

namespace zvx {

// 'text', for naming keys and files in error lines.
std::string Quoted(std::string_view text);

// The path of the file `name` names: the data file found through the
// search folders, or NAME.dict beside it. The dictionary need not exist.
bool ResolveExisting(const Context& c, const Name& name, std::string* path);

// Whether the path is a hashed file: false, with an error line, when it
// cannot be opened or is not one (*not_hashed then set).
bool ProbeHashed(const Context& c, const std::string& path, bool* not_hashed = nullptr);

bool OpenReader(const Context& c, const Name& name, std::string* path,
                std::unique_ptr<zovix::hashed::Reader>* reader);
// path must be a probed hashed file (ResolveExisting, ProbeHashed).
bool OpenWriter(const Context& c, const std::string& path,
                std::unique_ptr<zovix::hashed::Writer>* writer);

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_STORE_ACCESS_H_
