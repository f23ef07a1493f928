// Bounded record input and the open of a folder entry that must be a
// regular file, on real pipes, files, links and FIFOs.
#include "tools/zvx/record_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "tests/support/temp_tree.h"

namespace zvx {
namespace {

using trawl::testing::TempTree;

// Reads `bytes` sent through a pipe by another thread.
InputResult ReadFromPipe(const std::string& bytes, uint64_t limit, std::string* got) {
  int fds[2];
  if (pipe(fds) != 0) return InputResult::kFailed;
  std::thread writer([&] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = write(fds[1], rest.data(), rest.size());
      if (n <= 0) break;  // the reader stopped early and closed its end
      rest.remove_prefix(static_cast<size_t>(n));
    }
    close(fds[1]);
  });
  const InputResult result = ReadInput(zovix::RealOsCalls::Instance(), fds[0], limit, got);
  close(fds[0]);
  writer.join();
  return result;
}

TEST(RecordInput, PipesAndFilesStopAtTheLimit) {
  struct Case {
    const char* name;
    size_t size;
    uint64_t limit;
    InputResult result;
  };
  const Case kCases[] = {
      {"empty", 0, 10, InputResult::kOk},
      {"under the limit", 9, 10, InputResult::kOk},
      {"at the limit", 10, 10, InputResult::kOk},
      {"one past the limit", 11, 10, InputResult::kTooLarge},
      {"many pieces", (size_t{5} << 20) + 3, uint64_t{6} << 20, InputResult::kOk},
      {"many pieces, over", (size_t{5} << 20) + 3, uint64_t{5} << 20, InputResult::kTooLarge},
  };
  TempTree tree;
  for (const Case& c : kCases) {
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::string got = "stale";
    EXPECT_EQ(ReadFromPipe(bytes, c.limit, &got), c.result) << c.name << " (pipe)";
    if (c.result == InputResult::kOk) {
      EXPECT_EQ(got, bytes) << c.name << " (pipe)";
    }
    const int fd = open(tree.Create("file", bytes).c_str(), O_RDONLY);
    got = "stale";
    EXPECT_EQ(ReadInput(zovix::RealOsCalls::Instance(), fd, c.limit, &got), c.result)
        << c.name << " (file)";
    if (c.result == InputResult::kOk) {
      EXPECT_EQ(got, bytes) << c.name << " (file)";
    }
    close(fd);
  }
}

// What a StreamedRecord gives of `bytes` sent through a pipe, read in
// pieces of at most `take` bytes.
struct StreamedResult {
  std::string record;
  bool failed = false;
  bool too_large = false;
};
StreamedResult Streamed(const std::string& bytes, uint64_t limit, bool raw, size_t take) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = write(fds[1], rest.data(), rest.size());
      if (n <= 0) break;  // the reader stopped early and closed its end
      rest.remove_prefix(static_cast<size_t>(n));
    }
    close(fds[1]);
  });
  StreamedRecord record(zovix::RealOsCalls::Instance(), fds[0], limit, raw);
  StreamedResult out;
  std::string piece(take, '\0');
  for (;;) {
    const int64_t n = record.Next(piece.data(), piece.size());
    if (n < 0) {
      out.failed = true;
      break;
    }
    if (n == 0) break;
    out.record.append(piece.data(), static_cast<size_t>(n));
  }
  out.too_large = record.too_large();
  close(fds[0]);
  writer.join();
  return out;
}

// A record from a stream is what TextToRecord makes of the whole input,
// however it is cut into pieces (line feeds at the ends of pieces, a final
// one, lines of nothing but line feeds); raw input is kept as it is; more
// than the limit fails as soon as the byte past it arrives.
TEST(RecordInput, AStreamedRecordIsTheWholeInputConverted) {
  std::string long_text;
  for (int i = 0; i < 200000; ++i) long_text += i % 7 == 0 ? "\n" : "x";
  long_text += "\n";
  const std::string inputs[] = {"",     "\n",      "\n\n",           "a\nb\n",
                                "a\nb", long_text, long_text + "\n", std::string(3 << 20, '\n')};
  for (const std::string& input : inputs) {
    for (const bool raw : {false, true}) {
      for (const size_t take : {size_t{1}, size_t{4096}, size_t{1} << 22}) {
        std::string want = input;
        if (!raw) TextToRecord(&want);
        const StreamedResult whole = Streamed(input, UINT64_MAX, raw, take);
        EXPECT_EQ(whole.record, want)
            << input.size() << " bytes, raw " << raw << ", pieces of " << take;
        EXPECT_FALSE(whole.failed);
        if (want.empty()) continue;
        const StreamedResult over = Streamed(input, want.size() - 1, raw, take);
        EXPECT_TRUE(over.failed && over.too_large) << "past the limit";
        EXPECT_FALSE(Streamed(input, want.size(), raw, take).failed) << "at the limit";
      }
    }
  }
}

TEST(RecordInput, OpenRegularEntryOpensNothingElse) {
  TempTree tree;
  tree.Create("dir/plain", "x");
  tree.Create("target", "outside");
  tree.Symlink("dir/link", tree.Path("target"));
  tree.Mkdir("dir/folder");
  ASSERT_EQ(mkfifo(tree.Path("dir/fifo").c_str(), 0600), 0);
  const int dir = open(tree.Path("dir").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  struct Case {
    const char* name;
    int error;  // 0: opens
  };
  const Case kCases[] = {
      {"plain", 0}, {"link", ELOOP}, {"folder", EINVAL}, {"fifo", EINVAL}, {"missing", ENOENT}};
  for (const Case& c : kCases) {
    errno = 0;
    const int fd = OpenRegularEntry(zovix::RealOsCalls::Instance(), dir, c.name);
    if (c.error == 0) {
      EXPECT_GE(fd, 0) << c.name;
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(errno, c.error) << c.name;
    }
    if (fd >= 0) close(fd);
  }
  close(dir);
}

}  // namespace
}  // namespace zvx
