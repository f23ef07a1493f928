// Interim writer: rewrites the whole flat file on each call (temp + rename).
// Replaced by the paged linear-hashing store; kept only so others can link.
#include <cstdio>
#include <fstream>
#include <map>

#include "host/hashed/hashed_file.h"

namespace zovix::hashed {
namespace {

class FlatWriter : public Writer {
 public:
  explicit FlatWriter(std::string path) : path_(std::move(path)) {}
  Status Load() {
    std::unique_ptr<Reader> r;
    Status s = Reader::Open(path_, &r);
    if (!s.ok()) return s;
    auto cursor = r->NewKeyCursor();
    DynArray key, rec;
    for (bool done = false;;) {
      s = cursor->Next(&key, &done);
      if (!s.ok() || done) return s;
      s = r->Get(key.view(), &rec);
      if (!s.ok()) return s;
      records_[key.str()] = rec.str();
    }
  }
  Status Put(std::string_view key, std::string_view record) override {
    if (key.empty()) return Status::InvalidArgument("empty key");
    records_[std::string(key)] = std::string(record);
    return Save();
  }
  Status Delete(std::string_view key) override {
    if (records_.erase(std::string(key)) == 0) return Status::NotFound("no such key");
    return Save();
  }
  static Status Write(const std::string& path, const std::map<std::string, std::string>& recs) {
    const std::string tmp = path + ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f.write(kSignature.data(), 7);
      f.put('\0');
      for (const auto& [k, v] : recs) {
        const auto kl = static_cast<uint32_t>(k.size());
        const auto vl = static_cast<uint32_t>(v.size());
        f.write(reinterpret_cast<const char*>(&kl), 4);
        f.write(reinterpret_cast<const char*>(&vl), 4);
        f.write(k.data(), static_cast<std::streamsize>(k.size()));
        f.write(v.data(), static_cast<std::streamsize>(v.size()));
      }
      if (!f) return Status::IoError("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return Status::IoError("cannot rename");
    return Status::Ok();
  }

 private:
  Status Save() { return Write(path_, records_); }
  std::string path_;
  std::map<std::string, std::string> records_;
};

}  // namespace

Status Writer::Create(const std::string& path, uint32_t /*initial_modulo*/) {
  if (std::ifstream(path)) return Status::InvalidArgument("file exists");
  return FlatWriter::Write(path, {});
}

Status Writer::Open(const std::string& path, std::unique_ptr<Writer>* writer) {
  auto w = std::make_unique<FlatWriter>(path);
  Status s = w->Load();
  if (!s.ok()) return s;
  *writer = std::move(w);
  return Status::Ok();
}

}  // namespace zovix::hashed
