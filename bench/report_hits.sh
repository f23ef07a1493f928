#!/usr/bin/env bash
# The cost of reporting hits: trawl in raw and paged form beside rg -j1 on
# a folder of four 2 MiB text files where about one line in 36 holds the
# string (some 4,600 hits), every output to /dev/null, trawl on one thread. With a second build
# (BASE=/path/to/bin/trawl) the two run side by side on the same files.
#
# Usage: bench/report_hits.sh [BUILD_DIR]      (default: build)
#   RUNS=N   runs per command (default 30)
#   BASE=F   another trawl executable to compare with
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
trawl="$PWD/$build/bin/trawl"
runs="${RUNS:-30}"
[ -x "$trawl" ] || { echo "report_hits: no $trawl; build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "report_hits: needs hyperfine" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sparse"
set +o pipefail  # head cuts the generator short on purpose
for seed in 1 2 3 4; do
  # Lines of 20 to 80 letters and blanks without "needle", which goes into
  # one line in 36 at random.
  awk -v seed="$seed" 'BEGIN { srand(seed); a = "abcfghijklmopqrstuvwxyz     ";
    while (size < 2097152) { n = 20 + int(rand() * 60); line = "";
      for (i = 0; i < n; i++) line = line substr(a, 1 + int(rand() * 28), 1);
      if (rand() < 1 / 36) line = substr(line, 1, 10) "needle" substr(line, 11);
      print line; size += length(line) + 1 } }' | head -c 2097152 > "$work/sparse/f$seed.txt"
done
set -o pipefail

cd "$work"
echo "== $(grep -c needle sparse/* | awk -F: '{ s += $2 } END { print s }') hit lines in" \
     "$(cat sparse/* | wc -c) bytes"
# One thread, as rg -j1 has; every trawl run goes through env alike.
one="env ZOVIX_THREADS=1"
cmds=("$one $trawl -s -r needle sparse" "$one $trawl -s -n needle sparse")
if [ -n "${BASE:-}" ]; then
  cmp <("$BASE" -s -r needle sparse) <("$trawl" -s -r needle sparse) ||
    echo "report_hits: raw output differs from $BASE" >&2
  cmds+=("$one $BASE -s -r needle sparse" "$one $BASE -s -n needle sparse")
fi
cmds+=("rg -j1 -nF --no-config needle sparse")
hyperfine -N --warmup 5 --runs "$runs" --style none --export-markdown "$work/table.md" \
  "${cmds[@]}" >/dev/null 2>&1
sed "s|$one ||; s|$trawl|trawl|; s|${BASE:-/nonexistent}|base|" "$work/table.md"
