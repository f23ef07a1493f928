#!/bin/sh
# Whole-file work on a hashed file of 1,000,000 records of about 500 bytes,
# side by side with the same records elsewhere:
#   list every key (zvx keys); a full trawl search (trawl -l);
#   a SQLite table of the same records scanned with instr();
#   grep over the same records in one plain file (piped: grep stops at the
#   first match when its output is /dev/null); reading that file (cat).
# Usage: bench/hashed_scan.sh [BUILD_DIR] [RECORDS]   (default build, 1000000)
set -eu
build=${1:-build}
n=${2:-1000000}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hashed-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

best() {  # best of three wall-clock runs, in seconds
  label=$1; shift
  b=""
  for _ in 1 2 3; do
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  printf '%-34s %8.3f s\n' "$label" "$b"
}

s=$(date +%s.%N)
"$bin/hashed_bench" --fill RECORDS "$n" records.tsv
printf '%-34s %8.3f s\n' "fill (one batch, $n records)" "$(echo "$(date +%s.%N) - $s" | bc)"
ls -l RECORDS records.tsv | awk '{printf "%-34s %12d bytes\n", $9, $5}'

best "cat records.tsv" cat records.tsv
best "grep -aF needle records.tsv | wc -l" sh -c 'grep -aF needle records.tsv | wc -l'
best "zvx keys RECORDS" "$bin/zvx" keys RECORDS
best "trawl -l needle RECORDS" "$bin/trawl" -l needle RECORDS

if command -v sqlite3 >/dev/null 2>&1; then
  printf 'CREATE TABLE t(key TEXT, data TEXT);\n.mode tabs\n.import records.tsv t\n' |
    sqlite3 records.db
  best "sqlite3 instr scan" sqlite3 records.db \
    "SELECT key FROM t WHERE instr(data, 'needle') > 0;"
else
  echo "sqlite3 not installed: no SQLite figure"
fi
