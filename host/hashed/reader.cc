// Interim reader: a flat list of length-prefixed records after the header.
// Replaced by the paged linear-hashing store; kept only so others can link.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "host/hashed/hashed_file.h"

namespace zovix::hashed {
namespace {

bool LoadAll(const std::string& path, std::map<std::string, std::string>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string bytes = ss.str();
  if (bytes.size() < 8 || bytes.compare(0, 7, kSignature) != 0) return false;
  size_t pos = 8;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 8) return false;
    uint32_t klen = 0, rlen = 0;
    std::memcpy(&klen, bytes.data() + pos, 4);
    std::memcpy(&rlen, bytes.data() + pos + 4, 4);
    pos += 8;
    if (bytes.size() - pos < uint64_t{klen} + rlen) return false;
    (*out)[bytes.substr(pos, klen)] = bytes.substr(pos + klen, rlen);
    pos += uint64_t{klen} + rlen;
  }
  return true;
}

class FlatCursor : public KeyCursor {
 public:
  explicit FlatCursor(const std::map<std::string, std::string>* records)
      : it_(records->begin()), end_(records->end()) {}
  Status Next(DynArray* key, bool* done) override {
    *done = it_ == end_;
    if (!*done) key->assign((it_++)->first);
    return Status::Ok();
  }

 private:
  std::map<std::string, std::string>::const_iterator it_, end_;
};

class FlatReader : public Reader {
 public:
  Status Get(std::string_view key, DynArray* record) override {
    auto it = records_.find(std::string(key));
    if (it == records_.end()) return Status::NotFound("no such key");
    record->assign(it->second);
    return Status::Ok();
  }
  std::unique_ptr<KeyCursor> NewKeyCursor() override {
    return std::make_unique<FlatCursor>(&records_);
  }
  std::map<std::string, std::string> records_;
};

}  // namespace

Status Reader::Open(const std::string& path, std::unique_ptr<Reader>* reader) {
  auto r = std::make_unique<FlatReader>();
  if (!LoadAll(path, &r->records_)) return Status::Corruption("not a hashed file");
  *reader = std::move(r);
  return Status::Ok();
}

}  // namespace zovix::hashed
