#include "tools/zvx/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/hashed/hashed_file.h"
#include "values/dyn_array.h"
#include "values/value_ops.h"

namespace zvx {
namespace {

using zovix::DynArray;
using zovix::hashed::Reader;
using zovix::hashed::Status;
using zovix::hashed::Writer;

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "zvx: %s\n", message.c_str());
  return kExitError;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

bool ReadFd(int fd, std::string* out) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

bool ReadPath(const std::string& path, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadFd(fd, out);
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

bool WriteFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int Output(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    return Fail(std::string("cannot write the output: ") + std::strerror(errno));
  }
  return kExitOk;
}

// Opens NAME for reading; on failure reports and returns false.
bool OpenReader(const Name& name, std::string* path, std::unique_ptr<Reader>* reader,
                int* status) {
  std::string error;
  if (!ResolveExisting(name, path, &error)) {
    *status = Fail(error);
    return false;
  }
  Status s = Reader::Open(*path, reader);
  if (!s.ok()) {
    *status = Fail(*path + ": " + s.message());
    return false;
  }
  return true;
}

bool OpenWriter(const Name& name, std::string* path, std::unique_ptr<Writer>* writer,
                int* status) {
  std::string error;
  if (!ResolveExisting(name, path, &error)) {
    *status = Fail(error);
    return false;
  }
  Status s = Writer::Open(*path, writer);
  if (!s.ok()) {
    *status = Fail(s.IsCorruption() ? *path + ": " + s.message() : s.message());
    return false;
  }
  return true;
}

// A key that can be a file name in one folder, and nothing else.
bool SafeFileName(const std::string& key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
         key.find('\0') == std::string::npos;
}

}  // namespace

std::string TextToRecord(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  zovix::LineFeedsToMarks(text.data(), text.size());
  return text;
}

std::string RecordToText(std::string record) {
  std::replace(record.begin(), record.end(), zovix::kAttributeMark, '\n');
  record.push_back('\n');
  return record;
}

int Create(const Options& o, const Name& name) {
  std::vector<std::string> paths;
  if (name.dict) {
    std::string data, error;
    if (!ResolveExisting(Name{name.given, false}, &data, &error)) return Fail(error);
    paths.push_back(data + ".dict");
  } else {
    const std::string path = PathForNew(name.given);
    paths = {path, path + ".dict"};
  }
  struct stat st;
  for (const std::string& p : paths) {
    if (lstat(p.c_str(), &st) == 0) return Fail(p + " already exists");
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    Status s = Writer::Create(paths[i], o.modulo);
    if (!s.ok()) {
      for (size_t j = 0; j < i; ++j) unlink(paths[j].c_str());
      return Fail(s.message());
    }
  }
  return kExitOk;
}

int Write(const Options& o, const Name& name, const std::string& key, const std::string& file) {
  std::string bytes;
  if (file.empty() ? !ReadFd(0, &bytes) : !ReadPath(file, &bytes)) {
    return Fail("cannot read " + (file.empty() ? std::string("standard input") : file) + ": " +
                std::strerror(errno));
  }
  if (!o.raw) bytes = TextToRecord(std::move(bytes));
  std::string path;
  std::unique_ptr<Writer> w;
  int status = kExitOk;
  if (!OpenWriter(name, &path, &w, &status)) return status;
  Status s = w->Put(key, bytes);
  if (!s.ok()) return Fail(path + ": cannot write " + Quoted(key) + ": " + s.message());
  return kExitOk;
}

int Read(const Options& o, const Name& name, const std::string& key) {
  std::string path;
  std::unique_ptr<Reader> r;
  int status = kExitOk;
  if (!OpenReader(name, &path, &r, &status)) return status;
  DynArray record;
  Status s = r->Get(key, &record);
  if (s.IsNotFound()) return Fail("no record " + Quoted(key) + " in " + path);
  if (!s.ok()) return Fail(path + ": record " + Quoted(key) + ": " + s.message());
  return Output(o.raw ? record.str() : RecordToText(record.str()));
}

int Delete(const Name& name, const std::string& key) {
  std::string path;
  std::unique_ptr<Writer> w;
  int status = kExitOk;
  if (!OpenWriter(name, &path, &w, &status)) return status;
  Status s = w->Delete(key);
  if (s.IsNotFound()) return Fail("no record " + Quoted(key) + " in " + path);
  if (!s.ok()) return Fail(path + ": cannot delete " + Quoted(key) + ": " + s.message());
  return kExitOk;
}

int Keys(const Name& name) {
  std::string path;
  std::unique_ptr<Reader> r;
  int status = kExitOk;
  if (!OpenReader(name, &path, &r, &status)) return status;
  auto cursor = r->NewKeyCursor();
  DynArray key;
  std::string out;
  for (bool done = false;;) {
    Status s = cursor->Next(&key, &done);
    if (done) break;
    if (!s.ok()) {
      if (Output(out) != kExitOk) return kExitError;
      out.clear();
      status = Fail(path + ": " + s.message());
      continue;
    }
    out.append(key.view());
    out.push_back('\n');
    if (out.size() >= (1 << 16)) {
      if (Output(out) != kExitOk) return kExitError;
      out.clear();
    }
  }
  if (Output(out) != kExitOk) return kExitError;
  return status;
}

int Import(const Name& name, const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return Fail("cannot open folder " + dir + ": " + std::strerror(errno));
  struct File {
    std::string name;
    uint64_t place = 0;
  };
  std::vector<File> files;
  uint64_t bytes = 0;
  while (struct dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st;
    if (lstat((dir + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      files.push_back({entry});
      bytes += static_cast<uint64_t>(st.st_size) + entry.size();
    }
  }
  closedir(d);
  std::string path;
  std::unique_ptr<Writer> w;
  int status = kExitOk;
  if (!OpenWriter(name, &path, &w, &status)) return status;
  // One batch: all files or, on any failure, none. The file is grown once
  // for all of them and they go in in the store's order, so each group is
  // written once.
  Status s = w->Begin();
  if (s.ok()) s = w->Reserve(files.size(), bytes);
  if (!s.ok()) return Fail(path + ": " + s.message() + "; nothing imported");
  for (File& f : files) f.place = w->PlaceOf(f.name);
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return a.place != b.place ? a.place < b.place : a.name < b.name;
  });
  std::string content;
  for (const File& f : files) {
    content.clear();
    const std::string file = dir + "/" + f.name;
    if (!ReadPath(file, &content)) {
      const std::string why = std::strerror(errno);
      w->Rollback();
      return Fail("cannot read " + file + ": " + why + "; nothing imported");
    }
    s = w->Put(f.name, TextToRecord(std::move(content)));
    if (!s.ok()) {
      w->Rollback();
      return Fail(path + ": cannot write " + Quoted(f.name) + ": " + s.message() +
                  "; nothing imported");
    }
  }
  s = w->Commit();
  if (!s.ok()) return Fail(path + ": " + s.message() + "; nothing imported");
  return kExitOk;
}

int Export(const Name& name, const std::string& dir) {
  std::string path;
  std::unique_ptr<Reader> r;
  int status = kExitOk;
  if (!OpenReader(name, &path, &r, &status)) return status;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return Fail("cannot create folder " + dir + ": " + std::strerror(errno));
  }
  auto cursor = r->NewKeyCursor();
  DynArray key, record;
  for (bool done = false;;) {
    Status s = cursor->Next(&key, &done);
    if (done) break;
    if (!s.ok()) {
      status = Fail(path + ": " + s.message());
      continue;
    }
    const std::string k = key.str();
    if (!SafeFileName(k)) {
      // Such a name would be written outside the folder, or cannot be a name.
      status = Fail("key " + Quoted(k) + " is not a safe file name; not exported");
      continue;
    }
    s = r->Get(k, &record);
    if (!s.ok()) {
      status = Fail(path + ": record " + Quoted(k) + ": " + s.message());
      continue;
    }
    const std::string file = dir + "/" + k;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool ok = fd >= 0 && WriteFd(fd, RecordToText(record.str()));
    const std::string why = std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && ok) {
      status = Fail("cannot write " + file + ": " + std::strerror(errno));
    } else if (!ok) {
      status = Fail("cannot write " + file + ": " + why);
    }
  }
  return status;
}

int Stat(const Name& name) {
  std::string path, error;
  if (!ResolveExisting(name, &path, &error)) return Fail(error);
  zovix::hashed::FileStats st;
  Status s = zovix::hashed::StatFile(path, &st);
  if (!s.ok()) return Fail(path + ": " + s.message());
  const uint64_t per_group = st.groups ? st.load_bytes / st.groups : 0;
  char text[1024];
  std::snprintf(text, sizeof text,
                "file: %s\nversion: %u\nfile bytes: %llu\nused bytes: %llu\nfree bytes: %llu\n"
                "records: %llu\ngroups: %llu (modulo %u, level %u, split %llu)\n"
                "load: %llu bytes per group\ncommit: %llu\n",
                path.c_str(), st.version, static_cast<unsigned long long>(st.file_bytes),
                static_cast<unsigned long long>(st.used_bytes),
                static_cast<unsigned long long>(st.free_bytes),
                static_cast<unsigned long long>(st.records),
                static_cast<unsigned long long>(st.groups), st.modulo, st.level,
                static_cast<unsigned long long>(st.split),
                static_cast<unsigned long long>(per_group),
                static_cast<unsigned long long>(st.commit));
  return Output(text);
}

int Check(const Name& name) {
  std::string path, error;
  if (!ResolveExisting(name, &path, &error)) return Fail(error);
  std::vector<std::string> problems, notes;
  Status s = zovix::hashed::CheckFile(path, &problems, &notes);
  std::string out;
  for (const std::string& n : notes) out += path + ": note: " + n + "\n";
  for (const std::string& p : problems) out += path + ": " + p + "\n";
  if (s.ok()) out += path + ": ok\n";
  if (Output(out) != kExitOk) return kExitError;
  if (s.IsCorruption()) {
    return Fail(path + " is damaged (" + std::to_string(problems.size()) + " problem" +
                (problems.size() == 1 ? "" : "s") + " found)");
  }
  if (!s.ok()) return Fail(path + ": " + s.message());
  return kExitOk;
}

}  // namespace zvx
