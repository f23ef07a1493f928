/*
 * Turns the words after the program name into one call of a command function and its exit status.
 * RunCommandLine looks the first word up in kCommands; RunCommand then reads options up to the
 * first word that is none, checks the number of words left against the argument names in the row,
 * and calls the row's run. The run functions index their arguments unchecked, so that check has to
 * come first. A wrong command line leaves through UsageError before a command has run.
 */
#include "tools/zvx/command_line.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>
#include <string_view>

#include "host/hashed/format.h"

namespace zvx {
namespace {

// The options a command takes, besides --dict (which every command takes)
// and --help.
struct Options {
  bool raw = false;
  // Stays 0 when --modulo is not given; ParseModulo refuses a typed 0, so the two cannot be
  // confused.
  uint32_t modulo = 0;
  bool dict = false;
};

// One command: its name, its arguments as the usage line shows them
// ("[FILE]" is optional), a summary, what it takes, and its run.
struct CommandEntry {
  const char* name;
  // ArgumentNames parses this text, so its form matters: one blank between words, required names
  // before bracketed ones.
  const char* arguments;
  const char* summary;
  bool takes_raw;
  bool takes_modulo;
  // args holds the positional words alone. There are at least as many as the row requires and at
  // most as many as it names, so a run may index the required ones directly.
  int (*run)(const Context& c, const Options& o, const std::vector<std::string>& args);
};

Name NameOf(const Options& o, const std::vector<std::string>& args) {
  return ParseName(args[0], o.dict);
}

constexpr CommandEntry kCommands[] = {
    {"create", "NAME", "create NAME and NAME.dict, both empty", false, true,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Create(c, NameOf(o, a), o.modulo);
     }},
    {"write", "NAME KEY [FILE]", "store a record from FILE or standard input", true, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       // FILE is the optional third argument. Left out, it becomes "", which makes Write read
       // standard input.
       return Write(c, NameOf(o, a), a[1], a.size() > 2 ? a[2] : "", o.raw);
     }},
    {"read", "NAME KEY", "print a record", true, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Read(c, NameOf(o, a), a[1], o.raw);
     }},
    {"delete", "NAME KEY", "remove a record", false, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Delete(c, NameOf(o, a), a[1]);
     }},
    {"keys", "NAME", "print every key, one per line", false, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Keys(c, NameOf(o, a));
     }},
    {"import", "NAME DIR", "store every regular file of DIR as a record", false, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Import(c, NameOf(o, a), a[1]);
     }},
    {"export", "NAME DIR", "write every record as a file of DIR", false, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Export(c, NameOf(o, a), a[1]);
     }},
    {"compact", "NAME", "rewrite the file to its smallest form", false, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Compact(c, NameOf(o, a));
     }},
    {"stat", "NAME", "sizes, counts and load", false, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Stat(c, NameOf(o, a));
     }},
    {"check", "NAME", "verify the whole file; exit 1 when damaged", false, false,
     [](const Context& c, const Options& o, const std::vector<std::string>& a) {
       return Check(c, NameOf(o, a));
     }},
};

constexpr std::string_view kNotes =
    "Line feeds are stored as attribute marks and one final line feed is dropped;\n"
    "read and export turn them back. --raw keeps the bytes as they are.\n"
    "NAME \"DICT NAME\" or --dict addresses the dictionary NAME.dict. A NAME without\n"
    "\"/\" that is not in the current folder is looked up in ZOVIX_FILEPATH.\n"
    "Options come before NAME; a value may follow its option after \"=\" (--modulo=5).\n"
    "zvx COMMAND --help shows one command; zvx --version the version.\n";

std::string CommandUsage(const CommandEntry& cmd) {
  std::string line = std::string("zvx ") + cmd.name;
  if (cmd.takes_modulo) line += " [--modulo N]";
  if (cmd.takes_raw) line += " [--raw]";
  line += " [--dict] ";
  line += cmd.arguments;
  return line;
}

std::string ShortUsage() {
  std::string line = "zvx ";
  for (const CommandEntry& cmd : kCommands) {
    if (&cmd != kCommands) line += '|';
    line += cmd.name;
  }
  return line + " ... (zvx --help)";
}

// The arguments' names: required ones first, then those in brackets.
std::vector<std::string> ArgumentNames(const CommandEntry& cmd, std::size_t* required) {
  // "NAME KEY [FILE]" gives NAME, KEY and FILE with *required at 2.
  std::vector<std::string> names;
  *required = 0;
  std::string_view rest = cmd.arguments;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    if (word.front() == '[') {
      word = word.substr(1, word.size() - 2);
    } else {
      ++*required;
    }
    names.emplace_back(word);
    // The last word has no blank after it. Going on would add 1 to npos, which wraps to 0, and
    // rest would never get shorter.
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return names;
}

int UsageError(const Context& c, const std::string& what, const std::string& usage) {
  c.console.Error(what);
  c.console.ErrorNote("usage: " + usage);
  return kExitFailed;
}

bool ParseModulo(std::string_view text, uint32_t* out) {
  uint32_t value = 0;
  // Digits alone pass: from_chars skips no blanks and takes no sign for an unsigned type, "5x"
  // stops short of the end, and "" or a number too big for 32 bits sets ec. *out is left alone on
  // failure.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > zovix::hashed::format::kMaxModulo) {
    return false;
  }
  *out = value;
  return true;
}

// An option word split at its first "=": "--modulo=5" is the name
// "--modulo" with the value "5"; "--raw" has no value.
struct OptionWord {
  std::string_view name;
  std::optional<std::string_view> value;
};

// The parts are views into word, which must outlive them. An empty value still counts as one:
// "--modulo=" has the value "", which ParseModulo refuses, and "--raw=" is refused for having a
// value at all.
OptionWord SplitOption(std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return {word, std::nullopt};
  return {word.substr(0, equals), word.substr(equals + 1)};
}

// Whether word is one of the option names cmd takes.
bool IsOptionOf(const CommandEntry& cmd, std::string_view word) {
  const std::string_view name = SplitOption(word).name;
  return name == "--dict" || name == "--help" || (name == "--raw" && cmd.takes_raw) ||
         (name == "--modulo" && cmd.takes_modulo);
}

int RunCommand(const Context& c, const CommandEntry& cmd, const std::vector<std::string>& args) {
  const std::string usage = CommandUsage(cmd);
  Options o;
  std::size_t i = 1;
  bool options_ended = false;  // by "--": every later word is an argument
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      options_ended = true;
      break;
    }
    // A lone "-" or a word such as "-x" is no option here; it ends the options and becomes the
    // first argument.
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) break;
    const auto [name, value] = SplitOption(a);
    // Past this check the name is one the command takes, so the steps below need not ask again,
    // and the last else can only mean --raw.
    if (!IsOptionOf(cmd, a)) {
      return UsageError(c, std::string(cmd.name) + " has no option " + std::string(name), usage);
    }
    if (name == "--modulo") {
      std::string_view number;
      if (value) {
        number = *value;
      } else if (i + 1 < args.size()) {
        // The next word is used up whatever it looks like. In "create --modulo 5 F" i goes from 1
        // to 2 here, and the loop's own step moves it on to F.
        number = args[++i];
      } else {
        return UsageError(c, "--modulo needs a number", usage);
      }
      if (!ParseModulo(number, &o.modulo)) {
        return UsageError(c,
                          "--modulo takes a number of groups from 1 to " +
                              std::to_string(zovix::hashed::format::kMaxModulo) + ", not '" +
                              std::string(number) + "'",
                          usage);
      }
      continue;
    }
    if (value) return UsageError(c, std::string(name) + " takes no value", usage);
    if (name == "--help") {
      c.console.Out("usage: " + usage + "\n  " + cmd.summary + "\n");
      // Help returns before the arguments are counted, so "zvx read --help" works without NAME and
      // KEY.
      return kExitOk;
    }
    if (name == "--dict") {
      o.dict = true;
    } else {
      o.raw = true;
    }
  }
  const std::vector<std::string> positional(args.begin() + static_cast<std::ptrdiff_t>(i),
                                            args.end());
  std::size_t required = 0;
  const std::vector<std::string> names = ArgumentNames(cmd, &required);
  if (positional.size() < required) {
    std::string missing;
    // The names still missing are the required ones from positional.size() on: "zvx read F" needs
    // KEY, "zvx read" needs NAME and KEY.
    for (std::size_t n = positional.size(); n < required; ++n) {
      missing += (missing.empty() ? "" : " and ") + names[n];
    }
    return UsageError(c, std::string(cmd.name) + " needs " + missing, usage);
  }
  if (positional.size() > names.size()) {
    // An option of this command after NAME ("zvx read F --raw k") was
    // meant as one: the error names that word, not whichever came last.
    for (std::size_t n = 1; n < positional.size() && !options_ended; ++n) {
      // positional[0] needs no look: without "--" it is the word that ended the options. When the
      // count fits, this loop is not reached, so in "zvx read F --raw" the key is "--raw".
      if (IsOptionOf(cmd, positional[n])) {
        return UsageError(c, "option " + positional[n] + " must come before " + names[0], usage);
      }
    }
    return UsageError(c, "unexpected argument '" + positional[names.size()] + "'", usage);
  }
  return cmd.run(c, o, positional);
}

}  // namespace

const char* Version() { return ZVX_VERSION; }

std::string HelpText() {
  std::vector<std::string> usages;
  std::size_t width = 0;
  for (const CommandEntry& cmd : kCommands) {
    usages.push_back(CommandUsage(cmd));
    width = std::max(width, usages.back().size());
  }
  std::string text = "usage: zvx COMMAND [OPTIONS] NAME ...\n";
  for (std::size_t i = 0; i < usages.size(); ++i) {
    // usages was filled in table order, so i names the same command in both. The padding puts two
    // blanks after the longest usage and starts the summaries in one column.
    text += "  " + usages[i] + std::string(width - usages[i].size() + 2, ' ') +
            kCommands[i].summary + "\n";
  }
  text += kNotes;
  return text;
}

int RunCommandLine(const Context& c, const std::vector<std::string>& args) {
  try {
    if (args.empty()) return UsageError(c, "no command given", ShortUsage());
    const std::string& word = args[0];
    // These words are tried before the table, so a row named "help" or "version" would never be
    // reached.
    if (word == "--help" || word == "-h" || word == "help") {
      c.console.Out(HelpText());
      return kExitOk;
    }
    if (word == "--version" || word == "version") {
      c.console.Out(std::string("zvx ") + Version() + "\n");
      return kExitOk;
    }
    for (const CommandEntry& cmd : kCommands) {
      if (word == cmd.name) return RunCommand(c, cmd, args);
    }
    if (word.starts_with("-")) return UsageError(c, "unknown option " + word, ShortUsage());
    return UsageError(c, "unknown command '" + word + "'", ShortUsage());
  } catch (const std::bad_alloc&) {
    // The stack has been unwound by now, so what the command held in its locals is freed before
    // this line is built.
    c.console.Error("out of memory");
    return kExitFailed;
  }
}

}  // namespace zvx
