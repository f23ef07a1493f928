// The zvx commands, each a thin layer over the hashed-file library. Every
// command returns the exit status; errors are one line on standard error
// ("zvx: ..."), results go to standard output.
#ifndef ZOVIX_TOOLS_ZVX_COMMANDS_H_
#define ZOVIX_TOOLS_ZVX_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zvx/names.h"

namespace zvx {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

struct Options {
  bool raw = false;
  bool dict = false;
  uint32_t modulo = 0;
};

int Create(const Options& o, const Name& name);
// file "" reads standard input.
int Write(const Options& o, const Name& name, const std::string& key, const std::string& file);
int Read(const Options& o, const Name& name, const std::string& key);
int Delete(const Name& name, const std::string& key);
int Keys(const Name& name);
int Import(const Name& name, const std::string& dir);
int Export(const Name& name, const std::string& dir);
int Stat(const Name& name);
int Check(const Name& name);

// Line feeds to attribute marks with one final line feed dropped, and back
// with one final line feed added.
std::string TextToRecord(std::string text);
std::string RecordToText(std::string record);

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_COMMANDS_H_
