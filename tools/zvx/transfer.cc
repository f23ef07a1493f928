// zvx import and export: the commands over tools/zvx/folder_transfer.h,
// which do the work; here the named file is found and opened, and each
// problem becomes its error line.
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "host/hashed/hashed_file.h"
#include "tools/zvx/commands.h"
#include "tools/zvx/folder_transfer.h"
#include "tools/zvx/store_access.h"

namespace zvx {
namespace {

using Kind = TransferProblem::Kind;

// Expects the S_IFMT bits of an entry that Put refused. A regular file is never refused for its
// type, so what is left for the last line is a character or block device.
const char* TypeName(mode_t type) {
  if (S_ISLNK(type)) return "a symbolic link";
  if (S_ISDIR(type)) return "a folder";
  if (S_ISFIFO(type)) return "a FIFO";
  if (S_ISSOCK(type)) return "a socket";
  return "a device";
}

// The error line of a problem of an import or export between the hashed
// file at path and the folder dir.
std::string ProblemLine(const Context& c, const TransferProblem& p, const std::string& path,
                        const std::string& dir) {
  const std::string file = dir + "/" + p.name;
  // An errno wins over the store's status. A problem with neither, such as a file too large or a
  // refused type, has its line built without this text.
  const std::string why = p.error != 0 ? std::strerror(p.error) : p.status.message();
  switch (p.kind) {
    case Kind::kCreateFolder:
      return "cannot create folder " + dir + ": " + why;
    case Kind::kOpenFolder:
      return "cannot open folder " + dir + ": " + why;
    case Kind::kListFolder:
      return "cannot list folder " + dir + ": " + why + "; nothing imported";
    case Kind::kTooLarge:
      // The number shown is the limit of the record, while the size check allows a file one byte
      // more for a final line feed: with a limit of 100, a file of 101 bytes passes it and one of
      // 102 is refused.
      return file + " holds more than a record can hold (" + std::to_string(c.record_limit) +
             " bytes); nothing imported";
    case Kind::kReadFile:
      return "cannot read " + file + ": " + why + "; nothing imported";
    case Kind::kStore:
      // Import and export share this line, so it does not say what became of the work; Import adds
      // that itself.
      return path + ": " + why;
    case Kind::kPutRecord:
      return path + ": cannot write " + Quoted(p.name) + ": " + why + "; nothing imported";
    case Kind::kGetRecord:
      return path + ": record " + Quoted(p.name) + ": " + why;
    case Kind::kUnsafeName:
      return "key " + Quoted(p.name) + " is not a safe file name; not exported";
    case Kind::kWriteFile:
      return "cannot write " + file + ": " +
             (p.refused_type != 0 ? std::string("it is ") + TypeName(p.refused_type) : why) +
             "; not exported";
  }
  // Each Kind returns above; this gives the function a value on the path after the switch.
  return why;
}

}  // namespace

int Import(const Context& c, const Name& name, const std::string& dir) {
  std::string path;
  if (!ResolveExisting(c, name, &path) || !ProbeHashed(c, path)) return kExitError;
  // The folder is listed before the writer is opened, so a folder that cannot be read or a file
  // that is too large ends the import with the hashed file not yet opened for writing.
  FolderImport import(c.os, c.record_limit);
  std::optional<TransferProblem> problem = import.List(dir);
  if (!problem) {
    std::unique_ptr<zovix::hashed::Writer> w;
    // OpenWriter has already printed its error line, so none is added here.
    if (!OpenWriter(c, path, &w)) return kExitError;
    problem = import.WriteInto(*w);
  }
  if (!problem) return kExitOk;
  std::string line = ProblemLine(c, *problem, path, dir);
  // The store's own failure says what became of the import.
  if (problem->kind == Kind::kStore) line += "; nothing imported";
  c.console.Error(line);
  return kExitError;
}

int Export(const Context& c, const Name& name, const std::string& dir) {
  std::string path;
  std::unique_ptr<zovix::hashed::Reader> r;
  // The reader comes first: a name that cannot be opened must not leave a new, empty folder
  // behind.
  if (!OpenReader(c, name, &path, &r)) return kExitError;
  FolderExport out(c.os);
  if (const std::optional<TransferProblem> problem = out.Open(dir)) {
    c.console.Error(ProblemLine(c, *problem, path, dir));
    return kExitError;
  }
  // Each failed record gets its own line as it happens and the rest are still tried, so kExitError
  // here can mean that some files were written.
  const bool all = out.WriteFrom(*r, [&](const TransferProblem& problem) {
    c.console.Error(ProblemLine(c, problem, path, dir));
  });
  return all ? kExitOk : kExitError;
}

}  // namespace zvx
