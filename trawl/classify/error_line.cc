#include "trawl/classify/classify_path.h"

namespace trawl {

int ErrorLine(zovix::Host& host, std::string_view text) {
  // The text goes as an argument, never as the format: a path may hold "%".
  host.WriteErrorStream("%s\n", {text});
  return 0;
}

}  // namespace trawl
