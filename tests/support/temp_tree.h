// A temporary folder for a test, removed with everything in it at the end.
#ifndef TESTS_SUPPORT_TEMP_TREE_H_
#define TESTS_SUPPORT_TEMP_TREE_H_

#include <cstdint>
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

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_TEMP_TREE_H_
