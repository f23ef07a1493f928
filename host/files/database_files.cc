// Interim: the file services answer "not opened" and give empty lists until
// the hashed-file and directory services land in the next change.
#include "host/files/database_files.h"

namespace zovix {

struct DatabaseFiles::State {
  DatabaseFilesSettings settings;
};

DatabaseFiles::DatabaseFiles(const DatabaseFilesSettings& settings, OsCalls&, ErrorSink&)
    : state_(std::make_unique<State>(State{settings})) {}

DatabaseFiles::~DatabaseFiles() = default;

int DatabaseFiles::OpenFile(std::string_view, std::string_view, FileHandle& file) {
  file = 0;
  return kOutcomeFailed;
}
ListHandle DatabaseFiles::SelectFile(FileHandle) { return 0; }
ListHandle DatabaseFiles::SelectValues(std::string_view) { return 0; }
ListHandle DatabaseFiles::SelectDefault() { return 0; }
int DatabaseFiles::ReadNext(ListHandle, DynArray&) { return 0; }
int DatabaseFiles::ReadRecord(FileHandle, std::string_view, DynArray&) { return kOutcomeFailed; }
bool DatabaseFiles::SelectListActive() { return false; }

}  // namespace zovix
