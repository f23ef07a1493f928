/*
 * Carries out commands by joining name lookup, the hashed-file store and the console. A command on
 * an existing file resolves the name to a path, has the file checked to be a hashed one, calls the
 * store, and turns the Status it gets into an error line and an exit status. Where
 * ResolveExisting, ProbeHashed or an open helper returns false, the command stops there and adds
 * no line of its own.
 */
#include "tools/zvx/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/files/name_resolver.h"
#include "host/hashed/format.h"
#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "tools/zvx/record_input.h"
#include "tools/zvx/store_access.h"
#include "values/dyn_array.h"
#include "values/value_ops.h"

namespace zvx {
namespace {

using zovix::DynArray;
using zovix::hashed::Reader;
using zovix::hashed::Status;
using zovix::hashed::Writer;

// The line for input that holds more than a record.
void TooLarge(const Context& c, const std::string& what) {
  // The line promises that nothing was written. ReadRecordInput gets here before a Writer is
  // opened; for a stream the promise rests on PutFrom leaving the file's records as they were when
  // its source gives up.
  c.console.Error(what + " holds more than a record can hold (" + std::to_string(c.record_limit) +
                  " bytes); nothing written");
}

// Reads a record's input from fd, named what in lines.
bool ReadRecordInput(const Context& c, int fd, const std::string& what, bool raw,
                     std::string* bytes) {
  const InputResult result = ReadInput(c.os, fd, InputLimit(c.record_limit, raw), bytes);
  // Saved at once, because building the message may change errno. It has a meaning only for
  // kFailed.
  const int error = errno;
  switch (result) {
    case InputResult::kOk:
      return true;
    case InputResult::kTooLarge:
      TooLarge(c, what);
      return false;
    case InputResult::kFailed:
      break;
  }
  c.console.Error("cannot read " + what + ": " + std::strerror(error));
  return false;
}

}  // namespace

Name ParseName(const std::string& word, bool dict_option) {
  const zovix::DatabaseName parsed =
      zovix::ParseDatabaseName(dict_option ? zovix::kDictMarker : "", word);
  return Name{std::string(parsed.file), parsed.dictionary};
}

// A plain name makes two files, the data file and its dictionary, with the same modulo. A
// dictionary name makes the dictionary alone and needs the data file to exist, because the new
// path is the data file's path with the suffix added.
int Create(const Context& c, const Name& name, uint32_t modulo) {
  std::vector<std::string> paths;
  if (name.dictionary) {
    std::string data;
    if (!ResolveExisting(c, Name{name.file, false}, &data)) return kExitError;
    paths.push_back(data + std::string(zovix::kDictSuffix));
  } else {
    if (name.file.empty()) {
      c.console.Error("empty file name");
      return kExitError;
    }
    const std::string path = zovix::PlaceForNewName(name.file, c.folders, c.os);
    paths = {path, path + std::string(zovix::kDictSuffix)};
  }
  struct stat st {};
  for (const std::string& p : paths) {
    // Both paths are checked before either is made, so a leftover F.dict stops the command before
    // F appears. Lstat does not follow links, so a symbolic link that leads nowhere also counts as
    // existing.
    if (c.os.Lstat(p.c_str(), &st) == 0) {
      c.console.Error(p + " already exists");
      return kExitError;
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Status s = Writer::Create(paths[i], modulo, &c.os);
    if (!s.ok()) {
      // Takes back the files this call has made, so that no data file is left without its
      // dictionary. Only j < i is touched: if paths[1] fails, paths[0] is unlinked and paths[1] is
      // left as it is.
      for (std::size_t j = 0; j < i; ++j) c.os.Unlink(paths[j].c_str());
      c.console.Error(s.message());
      return kExitError;
    }
  }
  return kExitOk;
}

int Write(const Context& c, const Name& name, const std::string& key, const std::string& file,
          bool raw) {
  std::string path;
  // The target is checked first, so a wrong NAME ends the command before FILE is opened or
  // standard input is read.
  if (!ResolveExisting(c, name, &path) || !ProbeHashed(c, path)) return kExitError;
  // Standard input when file is "", else the file.
  const std::string what = file.empty() ? std::string("standard input") : file;
  const int fd =
      file.empty() ? STDIN_FILENO : c.os.Open(file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    c.console.Error("cannot read " + what + ": " + std::strerror(errno));
    return kExitError;
  }
  // Closes the input on every return below. Standard input was not opened here and is left open.
  struct CloseInput {
    const Context& c;
    int fd;
    ~CloseInput() {
      if (fd != STDIN_FILENO) c.os.Close(fd);
    }
  } close_input{c, fd};
  std::unique_ptr<Writer> w;
  Status s;
  if (IsStream(c.os, fd)) {
    // A pipe or a device goes to the file as it arrives, never held whole:
    // /dev/zero is refused at the byte past the limit with one piece of it
    // in memory.
    if (!OpenWriter(c, path, &w)) return kExitError;
    StreamedRecord record(c.os, fd, c.record_limit, raw);
    s = w->PutFrom(key, [&record](char* buffer, size_t size) { return record.Next(buffer, size); });
    // Asked before s, so input past the limit gets its own line whatever status PutFrom returned.
    if (record.too_large()) {
      TooLarge(c, what);
      return kExitError;
    }
  } else {
    std::string bytes;
    // The whole input is read and converted before the Writer is opened, so input that cannot be
    // read or is too large ends the command without opening the file for writing.
    if (!ReadRecordInput(c, fd, what, raw, &bytes)) return kExitError;
    if (!raw) TextToRecord(&bytes);
    if (!OpenWriter(c, path, &w)) return kExitError;
    s = w->Put(key, bytes);
  }
  if (!s.ok()) {
    c.console.Error(path + ": cannot write " + Quoted(key) + ": " + s.message());
    return kExitError;
  }
  return kExitOk;
}

int Read(const Context& c, const Name& name, const std::string& key, bool raw) {
  std::string path;
  std::unique_ptr<Reader> r;
  if (!OpenReader(c, name, &path, &r)) return kExitError;
  DynArray record;
  const Status s = r->Get(key, &record);
  if (s.IsNotFound()) {
    c.console.Error("no record " + Quoted(key) + " in " + path);
    return kExitError;
  }
  if (!s.ok()) {
    c.console.Error(path + ": record " + Quoted(key) + ": " + s.message());
    return kExitError;
  }
  // OutRecord changes the bytes in place, which does no harm to this local record. A failed write
  // does not show in the status returned here; Console::Finish puts kExitFailed in its place.
  c.console.OutRecord(record, raw);
  return kExitOk;
}

int Delete(const Context& c, const Name& name, const std::string& key) {
  std::string path;
  if (!ResolveExisting(c, name, &path) || !ProbeHashed(c, path)) return kExitError;
  std::unique_ptr<Writer> w;
  if (!OpenWriter(c, path, &w)) return kExitError;
  const Status s = w->Delete(key);
  if (s.IsNotFound()) {
    c.console.Error("no record " + Quoted(key) + " in " + path);
    return kExitError;
  }
  if (!s.ok()) {
    c.console.Error(path + ": cannot delete " + Quoted(key) + ": " + s.message());
    return kExitError;
  }
  return kExitOk;
}

int Compact(const Context& c, const Name& name) {
  std::string path;
  if (!ResolveExisting(c, name, &path) || !ProbeHashed(c, path)) return kExitError;
  std::unique_ptr<Writer> w;
  if (!OpenWriter(c, path, &w)) return kExitError;
  const Status s = w->Compact();
  if (!s.ok()) {
    c.console.Error(path + ": cannot compact: " + s.message());
    return kExitError;
  }
  return kExitOk;
}

int Keys(const Context& c, const Name& name) {
  std::string path;
  std::unique_ptr<Reader> r;
  if (!OpenReader(c, name, &path, &r)) return kExitError;
  int status = kExitOk;
  auto cursor = r->NewKeyCursor();
  DynArray key;
  // The loop ends after the last key or when the output is gone. An error is reported and the walk
  // goes on, so later keys are still listed and the status is kExitError. This needs Next to move
  // past the trouble, or the loop would repeat it.
  for (bool done = false; c.console.ok();) {
    const Status s = cursor->Next(&key, &done);
    if (done) break;
    if (!s.ok()) {
      c.console.Error(path + ": " + s.message());
      status = kExitError;
      continue;
    }
    c.console.OutText(key.view());
    c.console.Out("\n");
  }
  return status;
}

int Stat(const Context& c, const Name& name) {
  std::string path;
  if (!ResolveExisting(c, name, &path) || !ProbeHashed(c, path)) return kExitError;
  zovix::hashed::FileStats st;
  const Status s = zovix::hashed::StatFile(path, &st, &c.os);
  if (!s.ok()) {
    c.console.Error(path + ": " + s.message());
    return kExitError;
  }
  // A file with no groups shows 0 instead of dividing by zero. The division rounds down: 1000
  // bytes in 3 groups show as 333.
  const uint64_t per_group = st.groups ? st.load_bytes / st.groups : 0;
  char text[1024];
  std::snprintf(
      text, sizeof text,
      "format version: %u\n"
      "file size: %llu bytes\n"
      "allocated: %llu bytes (up to the allocation mark)\n"
      "free: %llu bytes (allocated, reusable)\n"
      "records: %llu\n"
      "groups: %llu (modulo %u, level %u, split %llu)\n"
      "average group load: %llu bytes of entries (a group splits past %llu)\n"
      "commits: %llu\n",
      st.version, static_cast<unsigned long long>(st.file_bytes),
      static_cast<unsigned long long>(st.used_bytes),
      static_cast<unsigned long long>(st.free_bytes), static_cast<unsigned long long>(st.records),
      static_cast<unsigned long long>(st.groups), st.modulo, st.level,
      static_cast<unsigned long long>(st.split), static_cast<unsigned long long>(per_group),
      static_cast<unsigned long long>(zovix::hashed::format::kSplitLoadBytes),
      static_cast<unsigned long long>(st.commit));
  c.console.Out("file: ");
  c.console.OutText(path);
  c.console.Out("\n");
  c.console.Out(text);
  return kExitOk;
}

int Check(const Context& c, const Name& name) {
  std::string path;
  if (!ResolveExisting(c, name, &path)) return kExitError;
  bool not_hashed = false;
  if (!ProbeHashed(c, path, &not_hashed)) return not_hashed ? kExitNotHashed : kExitError;
  std::vector<std::string> problems, notes;
  const Status s = zovix::hashed::CheckFile(path, &problems, &notes, &c.os);
  for (const std::string& n : notes) {
    c.console.OutText(path + ": note: " + n);
    c.console.Out("\n");
  }
  for (const std::string& p : problems) {
    c.console.OutText(path + ": " + p);
    c.console.Out("\n");
  }
  // The verdict comes from s, not from whether the lists are empty. On damage, Error flushes the
  // problems listed above ahead of its own line, which gives their number, as in "1 problem" or "2
  // problems".
  if (s.ok()) {
    c.console.OutText(path + ": ok");
    c.console.Out("\n");
    return kExitOk;
  }
  if (s.IsCorruption()) {
    c.console.Error(path + " is damaged (" + std::to_string(problems.size()) + " problem" +
                    (problems.size() == 1 ? "" : "s") + " found)");
  } else {
    c.console.Error(path + ": " + s.message());
  }
  return kExitError;
}

}  // namespace zvx
