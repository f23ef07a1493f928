#!/usr/bin/env bash
# Sets up what is missing, builds trawl, its command module and zvx
# (optimised, in build-run/, apart from the test build) and runs trawl with
# the arguments given, for example: ./run.sh -s EAGAIN /usr/include | head
# Everything but trawl's own output goes to standard error.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run >&2
if [ ! -f build-run/CMakeCache.txt ]; then
  echo "run.sh: first build of trawl and zvx in build-run/ (about 30 s on 2 cores)" >&2
  cmake --preset run >&2
fi
cmake --build --preset run >&2
exec build-run/bin/trawl "$@"
