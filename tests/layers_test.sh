#!/usr/bin/env bash
# The layer rule holds in the source tree, and the check does catch a wrong
# include (a host-internal header from the command, a host header from
# values/).
#   tests/layers_test.sh SOURCE_DIR
set -euo pipefail
src=$1
"$src/scripts/check-layers.sh" "$src"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/trawl/classify" "$work/values" "$work/tools/zvx" "$work/host/core"
printf '#include "host/host.h"\n#include "values/dyn_array.h"\n' >"$work/trawl/fine.cc"
printf '#include "host/hashed/hashed_file.h"\n' >"$work/tools/zvx/fine.cc"
printf '#include "host/core/host_impl.h"\n' >"$work/trawl/classify/wrong.cc"
printf '#include "host/host.h"\n' >"$work/values/wrong.h"
printf '#include "trawl/command.h"\n' >"$work/host/core/wrong.cc"
status=0
report=$("$src/scripts/check-layers.sh" "$work" 2>&1) || status=$?
expected="host/core/wrong.cc:1: includes trawl/command.h, which its layer may not use
trawl/classify/wrong.cc:1: includes host/core/host_impl.h, which its layer may not use
values/wrong.h:1: includes host/host.h, which its layer may not use"
if [ "$status" -eq 0 ] || [ "$(LC_ALL=C sort <<<"$report")" != "$expected" ]; then
  echo "check-layers.sh on a tree with three wrong includes: status $status, report:" >&2
  echo "$report" >&2
  exit 1
fi
echo "layers: the wrong includes are caught"
