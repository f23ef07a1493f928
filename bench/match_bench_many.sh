#!/bin/sh
# Many search strings over many files: trawl -i with 10 and with 100,000
# typed strings over 1,000 files of 8 KiB of made-up words, beside grep -F -f
# and rg -F -f with the same strings. The 100,000 strings are made-up words
# of 6 to 12 letters; a few occur in the files.
# Usage: bench/match_bench_many.sh [BUILD_DIR] [RUNS]   (default build, 10)
set -eu
build=${1:-build}
runs=${2:-10}
trawl=$(cd "$build/bin" && pwd)/trawl
work=$(mktemp -d "${TMPDIR:-/tmp}/match-many.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree
awk 'BEGIN {
  srand(1)
  for (i = 0; i < 20000; i++) {
    n = 3 + int(rand() * 8); w = ""
    for (k = 0; k < n; k++) w = w sprintf("%c", 97 + int(rand() * 26))
    vocab[i] = w
  }
  for (f = 0; f < 1000; f++) {
    file = sprintf("tree/f%04d.txt", f); size = 0
    while (size < 8192) {
      n = 3 + int(rand() * 10); line = vocab[int(rand() * 20000)]
      for (k = 1; k < n; k++) line = line " " vocab[int(rand() * 20000)]
      print line > file; size += length(line) + 1
    }
    close(file)
  }
  for (i = 0; i < 100000; i++) {
    n = 6 + int(rand() * 7); w = ""
    for (k = 0; k < n; k++) w = w sprintf("%c", 97 + int(rand() * 26))
    print w > "strings100k"
    if (i < 10) print w > "strings10"
  }
}'
# Typed strings end at an empty line.
{ cat strings10; echo; } > typed10
{ cat strings100k; echo; } > typed100k
hyperfine -i -w 2 -r "$runs" \
  "$trawl -i -s -l tree < typed10" "$trawl -i -s -l tree < typed100k" \
  "$trawl -i -s tree < typed10" "$trawl -i -s tree < typed100k" \
  "$trawl -i -c -s tree < typed10" "$trawl -i -c -s tree < typed100k" \
  "ZOVIX_THREADS=1 $trawl -i -s -l tree < typed10" "ZOVIX_THREADS=1 $trawl -i -s -l tree < typed100k" \
  "grep -rlF -f strings10 tree" "grep -rlF -f strings100k tree" \
  "rg -lF -f strings10 tree" "rg -lF -f strings100k tree"
