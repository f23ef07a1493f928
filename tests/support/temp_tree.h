// A temporary folder for a test, removed with everything in it at the end.
#ifndef TESTS_SUPPORT_TEMP_TREE_H_
#define TESTS_SUPPORT_TEMP_TREE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace trawl::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // Absolute path of a relative name inside the tree.
  std::string Path(std::string_view name) const;

  // Each creates missing parent folders and returns the absolute path.
  std::string Create(std::string_view name, std::string_view content);
  std::string CreateSize(std::string_view name, int64_t size, char fill = 'x');
  std::string Mkdir(std::string_view name);
  std::string LinkDir(std::string_view link, std::string_view target);  // symlink
  std::string Symlink(std::string_view link, std::string_view target);
  // A hashed file holding the records (record lines split by "\xFE").
  std::string CreateHashedFile(std::string_view name,
                               const std::map<std::string, std::string>& records);

 private:
  std::string root_;
};

// The whole content of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// A tree too costly to make for every run of a test (a hundred thousand
// files), kept in the build tree: the folder of `name` (a new name for new
// content) under test-fixtures/ beside the build's programs, which make
// fills the first time. It is made under another name and renamed into
// place whole, so a run cut short leaves no half-made tree to be reused.
// Tests only read it.
std::string KeptTree(std::string_view name, const std::function<void(const std::string&)>& make);

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_TEMP_TREE_H_
