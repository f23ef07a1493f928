// zvx: the admin tool for hashed files. Parses the command line and hands
// each command to tools/zvx/commands.cc.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/zvx/commands.h"

namespace {

constexpr const char* kHelp =
    "usage: zvx COMMAND [OPTIONS] NAME ...\n"
    "  zvx create [--modulo N] [--dict] NAME   create NAME and NAME.dict, both empty\n"
    "  zvx write [--raw] [--dict] NAME KEY [FILE]  store a record from FILE or standard input\n"
    "  zvx read [--raw] [--dict] NAME KEY      print a record\n"
    "  zvx delete [--dict] NAME KEY            remove a record\n"
    "  zvx keys [--dict] NAME                  print every key, one per line\n"
    "  zvx import [--dict] NAME DIR            store every regular file of DIR as a record\n"
    "  zvx export [--dict] NAME DIR            write every record as a file of DIR\n"
    "  zvx stat [--dict] NAME                  sizes, counts and load\n"
    "  zvx check [--dict] NAME                 verify the whole file; exit 1 when damaged\n"
    "Line feeds are stored as attribute marks and one final line feed is dropped;\n"
    "read and export turn them back. --raw keeps the bytes as they are.\n"
    "NAME \"DICT NAME\" or --dict addresses the dictionary NAME.dict. A NAME without\n"
    "\"/\" that is not in the current folder is looked up in ZOVIX_FILEPATH.\n";

struct Command {
  const char* name;
  const char* usage;
  int min_args;
  int max_args;
  bool raw;     // takes --raw
  bool modulo;  // takes --modulo N
};

constexpr Command kCommands[] = {
    {"create", "zvx create [--modulo N] [--dict] NAME", 1, 1, false, true},
    {"write", "zvx write [--raw] [--dict] NAME KEY [FILE]", 2, 3, true, false},
    {"read", "zvx read [--raw] [--dict] NAME KEY", 2, 2, true, false},
    {"delete", "zvx delete [--dict] NAME KEY", 2, 2, false, false},
    {"keys", "zvx keys [--dict] NAME", 1, 1, false, false},
    {"import", "zvx import [--dict] NAME DIR", 2, 2, false, false},
    {"export", "zvx export [--dict] NAME DIR", 2, 2, false, false},
    {"stat", "zvx stat [--dict] NAME", 1, 1, false, false},
    {"check", "zvx check [--dict] NAME", 1, 1, false, false},
};

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: %s\n", usage);
  return zvx::kExitUsage;
}

bool ParseModulo(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  if (v == 0) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  constexpr const char* kShort =
      "zvx create|write|read|delete|keys|import|export|stat|check ... (zvx --help)";
  if (args.empty()) return Usage(kShort);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kHelp, stdout);
    return zvx::kExitOk;
  }
  const Command* cmd = nullptr;
  for (const Command& c : kCommands) {
    if (args[0] == c.name) cmd = &c;
  }
  if (cmd == nullptr) return Usage(kShort);

  zvx::Options o;
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) break;
    if (a == "--dict") {
      o.dict = true;
    } else if (a == "--raw" && cmd->raw) {
      o.raw = true;
    } else if (a == "--modulo" && cmd->modulo && i + 1 < args.size() &&
               ParseModulo(args[i + 1], &o.modulo)) {
      ++i;
    } else {
      return Usage(cmd->usage);
    }
  }
  const std::vector<std::string> pos(args.begin() + static_cast<long>(i), args.end());
  if (static_cast<int>(pos.size()) < cmd->min_args ||
      static_cast<int>(pos.size()) > cmd->max_args) {
    return Usage(cmd->usage);
  }
  const zvx::Name name = zvx::ParseName(pos[0], o.dict);
  const std::string cname = cmd->name;
  if (cname == "create") return zvx::Create(o, name);
  if (cname == "write") return zvx::Write(o, name, pos[1], pos.size() > 2 ? pos[2] : "");
  if (cname == "read") return zvx::Read(o, name, pos[1]);
  if (cname == "delete") return zvx::Delete(name, pos[1]);
  if (cname == "keys") return zvx::Keys(name);
  if (cname == "import") return zvx::Import(name, pos[1]);
  if (cname == "export") return zvx::Export(name, pos[1]);
  if (cname == "stat") return zvx::Stat(name);
  return zvx::Check(name);
}
