// The trawl executable: loads the command module that lies beside it and
// runs it under the host.
//
// The module is found at ../ZOVIX_MODULE_RELDIR/<command>.so relative to the
// folder of the executable itself (/proc/self/exe, links resolved), which
// holds in the build tree and in an installed prefix alike.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/os_calls.h"
#include "host/output/terminal_text.h"
#include "host/run.h"

#ifndef ZOVIX_COMMAND_NAME
#define ZOVIX_COMMAND_NAME "trawl"
#endif
#ifndef ZOVIX_MODULE_RELDIR
#define ZOVIX_MODULE_RELDIR "lib/zovix/commands"
#endif

namespace {

constexpr int kStatusCannotStart = 2;

int Fail(std::string_view what) {
  zovix::OsCalls& os = zovix::RealOsCalls::Instance();
  std::string line = std::string(ZOVIX_COMMAND_NAME) + ": ";
  line += os.IsTerminal(2) == 1 ? zovix::Visible(what) : std::string(what);
  line.push_back('\n');
  zovix::WriteFully(os, 2, line.data(), line.size());  // nowhere to report its failure
  return kStatusCannotStart;
}

// The folder of this executable, "" when it cannot be found. It and the
// loading of the module (dlopen, dlsym) are the calls made before there is
// a host to make them: they stay outside OsCalls.
std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string folder(path, static_cast<std::size_t>(n));
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return "";
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return Fail("cannot find the folder of the executable");
  const std::string module = folder + "/../" ZOVIX_MODULE_RELDIR "/" ZOVIX_COMMAND_NAME ".so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Fail("cannot load the command module " + module + ": " +
                (why != nullptr ? why : "unknown error"));
  }
  void* symbol = dlsym(handle, zovix::kEntrySymbol);
  if (symbol == nullptr) {
    return Fail("the command module " + module + " has no entry " + zovix::kEntrySymbol);
  }
  auto entry = reinterpret_cast<zovix::EntryPoint>(symbol);

  // The words: the command's own name, then every argument, bytes unchanged.
  std::vector<std::string> words{ZOVIX_COMMAND_NAME};
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);

  const zovix::RunResult result =
      zovix::RunHosted(entry, words, zovix::HostSettings::FromEnvironment(), zovix::HostStreams{});
  // The module stays loaded: static destructors in it may still run at exit.
  return result.status;
}
