#!/usr/bin/env bash
# Builds from scratch and runs every test, printing ctest's summary.
#   ./test.sh          the default build (optimised, with debug info)
#   ./test.sh asan     the AddressSanitizer + UndefinedBehaviorSanitizer build
#   ./test.sh tsan     the ThreadSanitizer build (the work done ahead on threads)
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-default}"
scripts/install-deps.sh
dir=build
[ "$preset" = default ] || dir="build-$preset"
rm -rf "$dir"
cmake --preset "$preset"
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset"
