// The zvx commands, each a thin layer over the hashed-file store.
//
// Every command returns its exit status (console.h). Results go to the
// console's output, problems to its error lines, one line each; nothing
// here reads the command line or the environment.
#ifndef ZOVIX_TOOLS_ZVX_COMMANDS_H_
#define ZOVIX_TOOLS_ZVX_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/os_calls.h"
#include "tools/zvx/console.h"
#include "tools/zvx/record_input.h"

namespace zvx {

// What every command is given.
struct Context {
  Console& console;
  std::vector<std::string> folders = {"."};  // the ZOVIX_FILEPATH folders
  // The most bytes write and import take as one record; input past it is
  // refused and nothing is written. zvx runs with the store's limit.
  uint64_t record_limit = kMaxRecordBytes;
  // Every system call of a command, the store's included, goes through os,
  // so that a test can make any of them fail.
  zovix::OsCalls& os = zovix::RealOsCalls::Instance();
};

// A hashed file as named on the command line.
struct Name {
  std::string file;         // the data file's name, "DICT " taken off
  bool dictionary = false;  // its dictionary NAME.dict is meant
};

// word as given; dict_option is --dict. "DICT NAME" names a dictionary.
Name ParseName(const std::string& word, bool dict_option);

int Create(const Context& c, const Name& name, uint32_t modulo);
// file "" reads standard input. raw keeps the bytes as they are; otherwise
// line feeds become attribute marks and one final line feed is dropped.
int Write(const Context& c, const Name& name, const std::string& key, const std::string& file,
          bool raw);
int Read(const Context& c, const Name& name, const std::string& key, bool raw);
int Delete(const Context& c, const Name& name, const std::string& key);
// Rewrites the file to its smallest form (host/hashed does the work).
int Compact(const Context& c, const Name& name);
int Keys(const Context& c, const Name& name);
int Stat(const Context& c, const Name& name);
// kExitOk sound, kExitError damaged, kExitNotHashed not a hashed file.
int Check(const Context& c, const Name& name);
// Every regular file of dir becomes a record, in one batch.
int Import(const Context& c, const Name& name, const std::string& dir);
// Every record becomes a file of dir.
int Export(const Context& c, const Name& name, const std::string& dir);

}  // namespace zvx

#endif  // ZOVIX_TOOLS_ZVX_COMMANDS_H_
