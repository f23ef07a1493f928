#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not use:
#   values/           values/ only
#   host/             values/, host/
#   trawl/classify/   values/, host/host.h (the host's interface), trawl/classify/
#   trawl/            values/, the host's interface (host/host.h and the
#                     header-only work-ahead pieces of host/parallel/), trawl/
#   tools/            values/, host/, tools/
# Only the project's own headers ("folder/file.h") are checked.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The headers of host/parallel/ that the command uses without linking the
# host: the pool's interface, the ordered ring, the transcript and the lock.
host_interface() {
  case "$1" in
    host/host.h|host/parallel/work_pool.h|host/parallel/ordered_ring.h|host/parallel/transcript.h|host/parallel/adaptive_lock.h) true ;;
    *) false ;;
  esac
}

allowed() {  # allowed FILE HEADER
  local file=$1 header=$2
  case "$file" in
    values/*) [[ $header == values/* ]] ;;
    host/*) [[ $header == values/* || $header == host/* ]] ;;
    trawl/classify/*) [[ $header == values/* || $header == host/host.h || $header == trawl/classify/* ]] ;;
    trawl/*) [[ $header == values/* || $header == trawl/* ]] || host_interface "$header" ;;
    tools/*) [[ $header == values/* || $header == host/* || $header == tools/* ]] ;;
    *) true ;;
  esac
}

bad=0
while IFS= read -r -d '' file; do
  file=${file#./}
  while IFS=: read -r line text; do
    header=$(sed 's/^[^"]*"\([^"]*\)".*/\1/' <<<"$text")
    case "$header" in
      values/*|host/*|trawl/*|tools/*|tests/*) ;;
      *) continue ;;
    esac
    if ! allowed "$file" "$header"; then
      echo "$file:$line: includes $header, which its layer may not use" >&2
      bad=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find ./values ./host ./trawl ./tools \( -name '*.h' -o -name '*.cc' \) -print0 2>/dev/null)
[ "$bad" -eq 0 ] && echo "layers: every include is allowed"
exit "$bad"
