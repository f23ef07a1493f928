#include "trawl/classify/classify_path.h"

namespace trawl {

void ErrorLine(zovix::Host& host, std::string_view text) {
  // The text goes as an argument, never as the format: a path may hold "%".
  host.WriteErrorStream("%s\n", {text});
}

}  // namespace trawl
