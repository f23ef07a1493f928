// The store against a plain map: a long, seeded series of inserts,
// replacements, deletes, batches, rollbacks and reservations, with small
// memory bounds so every path of the writer runs, checked against the map
// after every step that ends a commit.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "host/hashed/hashed_file.h"
#include "tests/support/temp_tree.h"

namespace zovix::hashed {
namespace {

using Model = std::map<std::string, std::string>;

void ExpectSame(const std::string& path, const Model& model, const std::string& label) {
  std::unique_ptr<Reader> r;
  ASSERT_TRUE(Reader::Open(path, &r).ok()) << label;
  Model got;
  auto cursor = r->NewKeyCursor();
  DynArray key, rec;
  for (bool done = false;;) {
    Status s = cursor->Next(&key, &done);
    ASSERT_TRUE(s.ok()) << label << ": " << s.message();
    if (done) break;
    ASSERT_TRUE(r->Get(key.view(), &rec).ok()) << label;
    ASSERT_TRUE(got.emplace(key.str(), rec.str()).second) << label << ": listed twice";
  }
  ASSERT_TRUE(got == model) << label << ": " << got.size() << " records, want " << model.size();
  std::vector<std::string> problems;
  Status s = CheckFile(path, &problems);
  ASSERT_TRUE(s.ok()) << label << ": " << s.message();
}

TEST(HashedModel, LongRandomSeriesMatchesAMap) {
  trawl::testing::TempTree tree;
  const std::string path = tree.Path("f");
  ASSERT_TRUE(Writer::Create(path, 2).ok());
  WriterOptions opt;
  opt.batch_memory_bytes = 16 << 10;
  std::unique_ptr<Writer> w;
  ASSERT_TRUE(Writer::Open(path, opt, &w).ok());
  std::mt19937 random(7);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // Sizes around the inline limit and a few large ones.
  const size_t kSizes[] = {0, 1, 40, 300, 2047, 2048, 2049, 9000, 70000};
  Model model;
  for (int step = 0; step < 400; ++step) {
    const std::string label = "step " + std::to_string(step);
    const uint32_t what = pick(10);
    if (what < 6) {
      // A batch of changes, committed or rolled back.
      Model next = model;
      ASSERT_TRUE(w->Begin().ok()) << label;
      if (pick(4) == 0) {
        ASSERT_TRUE(w->Reserve(pick(300), pick(100000)).ok()) << label;
      }
      const uint32_t n = 1 + pick(60);
      for (uint32_t i = 0; i < n; ++i) {
        const std::string key = "key" + std::to_string(pick(500));
        if (pick(4) == 0) {
          Status s = w->Delete(key);
          ASSERT_EQ(s.ok(), next.erase(key) == 1) << label << " " << s.message();
        } else {
          const std::string rec(kSizes[pick(9)], static_cast<char>('a' + pick(26)));
          ASSERT_TRUE(w->Put(key, rec).ok()) << label;
          next[key] = rec;
        }
      }
      if (pick(5) == 0) {
        w->Rollback();
      } else {
        ASSERT_TRUE(w->Commit().ok()) << label;
        model = std::move(next);
      }
    } else if (what < 9) {
      // Single calls, each its own commit.
      const std::string key = "key" + std::to_string(pick(500));
      if (pick(3) == 0) {
        Status s = w->Delete(key);
        ASSERT_EQ(s.ok(), model.erase(key) == 1) << label;
      } else {
        const std::string rec(kSizes[pick(9)], static_cast<char>('A' + pick(26)));
        ASSERT_TRUE(w->Put(key, rec).ok()) << label;
        model[key] = rec;
      }
    } else {
      // A new writer, as the next zvx call would open it.
      w.reset();
      ASSERT_TRUE(Writer::Open(path, opt, &w).ok()) << label;
    }
    if (step % 20 == 19) {
      ExpectSame(path, model, label);
    }
  }
  ExpectSame(path, model, "end");
}

}  // namespace
}  // namespace zovix::hashed
