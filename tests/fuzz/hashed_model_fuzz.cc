// The hashed-file writer against a model: the input is a program of puts,
// deletes, batches and reopenings of a small file (one group to start with,
// so that it splits early), mirrored in a std::map. After every reopening
// and at the end, a reader must give back exactly the model: every record
// byte for byte, every key listed once, deleted keys missing.
//
// Input: a sequence of operations, each an opcode byte and its operands:
//   0-3 put: a key byte (64 keys, some long), a size byte (records of 0 to
//       about 8 KiB, past the size that is kept inside a group) and a fill
//       byte
//   4-5 delete: a key byte
//   6   reopen: close the writer (committing any batch) and open it again
//   7   batch: begin a batch if none is open, else commit it
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/hashed/hashed_file.h"
#include "host/os_calls.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/no_sync_calls.h"

namespace {

using trawl::fuzz::Check;
using trawl::fuzz::FuzzInput;
using zovix::DynArray;
namespace hashed = zovix::hashed;

const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/hashed_model_fuzz_" +
                    std::to_string(::getpid());
    std::atexit([] { ::unlink(ScratchPath().c_str()); });
    return p;
  }();
  return path;
}

// The bytes of a new, empty file of one group, made once: writing them out
// for every input costs no sync, where creating the file would.
const std::string& EmptyFile() {
  static const std::string bytes = [] {
    const std::string path = ScratchPath() + ".empty";
    ::unlink(path.c_str());
    Check(hashed::Writer::Create(path, 1).ok(), "cannot create the file");
    std::string all;
    const int fd = ::open(path.c_str(), O_RDONLY);
    Check(fd >= 0, "cannot read the new file");
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    ::close(fd);
    ::unlink(path.c_str());
    return all;
  }();
  return bytes;
}

void StartFile() {
  const int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0, "cannot write the scratch file");
  const std::string& bytes = EmptyFile();
  Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
        "cannot write the scratch file");
  ::close(fd);
}

std::string KeyOf(uint8_t b) {
  const int n = b % 64;
  std::string key = "k" + std::to_string(n);
  // Every eighth key is long, so that keys of hundreds of bytes take part.
  if (n % 8 == 7) key += std::string(300 + n, static_cast<char>('a' + n % 26));
  return key;
}

std::string RecordOf(uint8_t size, uint8_t fill) {
  // Sizes grow steeply at the top of the byte, past the in-group limit.
  const size_t length = size < 200 ? size : 200 + (size - 200) * 150u;
  std::string record(length, '\0');
  for (size_t i = 0; i < length; ++i) record[i] = static_cast<char>(fill + i * 7);
  return record;
}

void Verify(const std::map<std::string, std::string>& model,
            const std::set<std::string>& ever_used) {
  std::unique_ptr<hashed::Reader> reader;
  Check(hashed::Reader::Open(ScratchPath(), &reader).ok(), "the written file does not open");
  DynArray record;
  for (const auto& [key, value] : model) {
    Check(reader->Get(key, &record).ok(), "a stored record is missing");
    Check(record.view() == value, "a stored record reads back different");
  }
  for (const std::string& key : ever_used) {
    if (model.count(key) == 0) {
      Check(reader->Get(key, &record).IsNotFound(), "a deleted record is still there");
    }
  }
  std::set<std::string> listed;
  auto cursor = reader->NewKeyCursor();
  DynArray key;
  for (bool done = false;;) {
    Check(cursor->Next(&key, &done).ok(), "the key listing fails on a sound file");
    if (done) break;
    Check(listed.insert(key.str()).second, "a key is listed twice");
  }
  Check(listed.size() == model.size(), "the listing does not hold every key once");
  for (const auto& [k, v] : model) Check(listed.count(k) == 1, "a stored key is not listed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  StartFile();
  trawl::testing::NoSyncCalls calls;  // a fuzz run has no power cut to survive
  hashed::WriterOptions options;
  options.os = &calls;
  std::unique_ptr<hashed::Writer> writer;
  Check(hashed::Writer::Open(ScratchPath(), options, &writer).ok(), "cannot open the writer");

  std::map<std::string, std::string> model;
  std::set<std::string> ever_used;
  bool in_batch = false;
  for (int ops = 0; !input.empty() && ops < 400; ++ops) {
    const uint8_t op = input.Byte() % 8;
    if (op <= 3) {
      const std::string key = KeyOf(input.Byte());
      const uint8_t length = input.Byte();
      const std::string record = RecordOf(length, input.Byte());
      Check(writer->Put(key, record).ok(), "a put fails");
      model[key] = record;
      ever_used.insert(key);
    } else if (op <= 5) {
      const std::string key = KeyOf(input.Byte());
      const hashed::Status status = writer->Delete(key);
      Check(model.erase(key) == 1 ? status.ok() : status.IsNotFound(),
            "a delete disagrees with the model");
      ever_used.insert(key);
    } else if (op == 6) {
      if (in_batch) Check(writer->Commit().ok(), "a commit fails");
      in_batch = false;
      writer.reset();
      Verify(model, ever_used);
      Check(hashed::Writer::Open(ScratchPath(), options, &writer).ok(), "cannot reopen");
    } else {
      Check((in_batch ? writer->Commit() : writer->Begin()).ok(), "a batch fails");
      in_batch = !in_batch;
    }
  }
  if (in_batch) Check(writer->Commit().ok(), "the last commit fails");
  writer.reset();
  Verify(model, ever_used);
  return 0;
}
