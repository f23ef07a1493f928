#!/usr/bin/env bash
# A walk over many small hashed files, side by side with hyperfine, warm
# cache: trawl on every core and on one thread (ZOVIX_THREADS=1), and the
# same for a second build when one is given (BEFORE), so that a change is
# measured against the build before it in one run.
#
#   bench/hashed_tree.sh [BUILD_DIR]
#
# Tree (made once in WORK): 50 folders, each of 40 hashed files of 30
# records (about 24 KiB a file; 1 record in 10 holds "needle") and 10 plain
# files, 2,000 hashed files in all. The hashed files are made with zvx
# (create, import of a folder of records), eight different ones, copied.
# Every run writes through a pipe into a file, and the outputs of all the
# runs are compared: they must be the same bytes.
#
# Settings: BUILD_DIR (default build-release, else build) gives trawl and
# zvx; BEFORE (a trawl to set beside it, default none); WORK (scratch
# folder, default /tmp/trawl-hashed-tree); RUNS (default 20).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [[ -z "$build" ]]; then
  if [[ -x "$here/build-release/bin/trawl" ]]; then build=$here/build-release; else build=$here/build; fi
fi
trawl=$(cd "$build/bin" && pwd)/trawl
zvx=$(cd "$build/bin" && pwd)/zvx
WORK=${WORK:-/tmp/trawl-hashed-tree}
RUNS=${RUNS:-20}
BEFORE=${BEFORE:-}
command -v hyperfine >/dev/null || { echo "missing: hyperfine" >&2; exit 1; }
[[ -x "$trawl" && -x "$zvx" ]] || { echo "no trawl and zvx in $build/bin; build first" >&2; exit 1; }
mkdir -p "$WORK"
export SOURCE_DATE_EPOCH=1700000000  # the same page heading in every output
cd "$WORK"

if [[ ! -d tree ]]; then
  rm -rf stores tree.tmp
  for v in 0 1 2 3 4 5 6 7; do
    mkdir -p "stores/records$v"
    for i in $(seq 1 30); do
      {
        for l in 1 2 3 4 5 6; do echo "line $l of record $i, store $v: ordinary words here"; done
        if (( (i + v) % 10 == 3 )); then echo "a needle in record $i"; fi
      } > "stores/records$v/R$i"
    done
    "$zvx" create "stores/S$v" >/dev/null
    "$zvx" import "stores/S$v" "stores/records$v" >/dev/null
  done
  for d in $(seq 10 59); do
    mkdir -p "tree.tmp/d$d"
    for f in $(seq 10 49); do cp "stores/S$(( (d + f) % 8 ))" "tree.tmp/d$d/H$f"; done
    for f in $(seq 10 19); do cp stores/records0/R3 "tree.tmp/d$d/p$f.txt"; done
  done
  mv tree.tmp tree
fi
echo "tree: $(find tree -type f | wc -l) files, $(du -sh tree | cut -f1)"

runs=(-n "every core" "$trawl -s needle tree > out-after"
      -n "one thread" "ZOVIX_THREADS=1 $trawl -s needle tree > out-after-1")
if [[ -n "$BEFORE" ]]; then
  runs+=(-n "before, every core" "$BEFORE -s needle tree > out-before"
         -n "before, one thread" "ZOVIX_THREADS=1 $BEFORE -s needle tree > out-before-1")
fi
hyperfine -w 3 -r "$RUNS" "${runs[@]}"
for out in out-*; do
  cmp -s "$out" out-after-1 || { echo "$out differs from the one-thread output" >&2; exit 1; }
done
echo "outputs: the same bytes ($(wc -l < out-after-1) lines)"
