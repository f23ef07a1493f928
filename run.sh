#!/usr/bin/env bash
# Sets up what is missing, builds trawl (optimised) and runs it with the
# arguments given, for example: ./run.sh -s -c include /usr/include | head
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh >&2
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset default >/dev/null
fi
cmake --build build -j"$(nproc)" >/dev/null
exec build/bin/trawl "$@"
