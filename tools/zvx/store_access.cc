/*
 * Takes a command's name to an open hashed file in three steps: find the path, probe what lies
 * there, open it. OpenReader runs all three, while OpenWriter does only the last and relies on its
 * caller for the others. The context's OsCalls is handed on to the store, and its console receives
 * the error lines.
 */
#include "tools/zvx/store_access.h"

#include <cerrno>
#include <cstring>

#include "host/files/hashed_probe.h"
#include "host/files/name_resolver.h"
#include "host/os_calls.h"

namespace zvx {

using zovix::hashed::Reader;
using zovix::hashed::Status;
using zovix::hashed::Writer;

std::string Quoted(std::string_view text) {
  std::string out = "'";
  out.append(text);
  out.push_back('\'');
  return out;
}

bool ResolveExisting(const Context& c, const Name& name, std::string* path) {
  if (name.file.empty()) {
    c.console.Error("empty file name");
    return false;
  }
  struct stat st {};
  if (!zovix::ResolveName(name.file, c.folders, c.os, *path, st)) {
    c.console.Error(name.file + ": no such file");
    return false;
  }
  // The lookup above was for the data file, so a missing dictionary is not noticed here but left
  // to the later probe.
  if (name.dictionary) path->append(zovix::kDictSuffix);
  return true;
}

bool ProbeHashed(const Context& c, const std::string& path, bool* not_hashed) {
  if (not_hashed != nullptr) *not_hashed = false;
  switch (zovix::ProbeHashedFile(c.os, path)) {
    case zovix::ProbeResult::kHashed:
      return true;
    case zovix::ProbeResult::kUnreadable:
      // The reason is the errno left by the probe, so no call that could change it may come in
      // between.
      c.console.Error(path + ": " + std::strerror(errno));
      return false;
    case zovix::ProbeResult::kNotHashed:
      break;
  }
  // Set only on this path, so a caller can tell a file of another kind from one that could not be
  // read.
  if (not_hashed != nullptr) *not_hashed = true;
  // A folder is a database file to trawl but never one zvx can work on:
  // say what it is rather than what it is not.
  struct stat st {};
  const bool folder =
      zovix::RealOsCalls::Instance().Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  c.console.Error(path + (folder ? " is a directory" : " is not a hashed file"));
  return false;
}

bool OpenReader(const Context& c, const Name& name, std::string* path,
                std::unique_ptr<Reader>* reader) {
  if (!ResolveExisting(c, name, path) || !ProbeHashed(c, *path)) return false;
  const Status s = Reader::Open(*path, reader, &c.os);
  if (!s.ok()) {
    c.console.Error(*path + ": " + s.message());
    return false;
  }
  return true;
}

bool OpenWriter(const Context& c, const std::string& path, std::unique_ptr<Writer>* writer) {
  zovix::hashed::WriterOptions options;
  options.os = &c.os;
  const Status s = Writer::Open(path, options, writer);
  if (!s.ok()) {
    // Only a corruption message gets the path put in front; other messages are shown as the store
    // words them.
    c.console.Error(s.IsCorruption() ? path + ": " + s.message() : s.message());
    return false;
  }
  return true;
}

}  // namespace zvx
