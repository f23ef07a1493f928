#!/bin/sh
# The whole path of a database-file search, side by side with its peers, on
# one file of 1,000,000 records of about 500 bytes (1 in 1000 holds
# "needle"):
#   the record bytes read from one plain file (cat); the hashed file's bytes
#   read plainly (pread, 256 KiB at a time) and every record of it through
#   the store's scan in place, one thread (hashed_bench --read, --scan);
#   zvx keys;
#   trawl -l needle RECORDS on one thread and on every core;
#   SQLite over the same records: instr() on a plain table, and an FTS5
#   full-text query when the sqlite3 shell has FTS5;
#   grep -aF over the same records in one plain file (piped: grep stops at
#   the first match when its output is /dev/null);
#   the peak memory of the search (GNU time's maximum resident set);
#   a copy of the file with every record deleted, 100,000 a commit: its size
#   after the deletes alone (the file contracts as it empties), then after
#   zvx compact.
# Usage: bench/hashed_scan.sh [BUILD_DIR] [RECORDS] [WORK_DIR]
#   (default build, 1000000, a fresh temporary folder removed at the end; a
#   WORK_DIR given is kept, and files already made there are used again)
set -eu
build=${1:-build}
n=${2:-1000000}
bin=$(cd "$build/bin" && pwd)
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/hashed-scan.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

best() {  # best of five wall-clock runs, in seconds
  label=$1; shift
  b=""
  for _ in 1 2 3 4 5; do
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  printf '%-44s %8.3f s\n' "$label" "$b"
}

if [ ! -s RECORDS ] || [ ! -s records.tsv ]; then
  s=$(date +%s.%N)
  "$bin/hashed_bench" --fill RECORDS "$n" records.tsv
  printf '%-44s %8.3f s\n' "fill (one batch, $n records)" "$(echo "$(date +%s.%N) - $s" | bc)"
fi
[ -s records.txt ] || cut -f2- records.tsv > records.txt
ls -l RECORDS records.tsv records.txt | awk '{printf "%-44s %12d bytes\n", $9, $5}'

best "cat records.txt (the record bytes)" cat records.txt
best "plain read of RECORDS (pread, 256 KiB)" "$bin/hashed_bench" --read RECORDS
best "every record of RECORDS, scan in place" "$bin/hashed_bench" --scan RECORDS
best "zvx keys RECORDS" "$bin/zvx" keys RECORDS
best "trawl -l needle RECORDS, one thread" env ZOVIX_THREADS=1 "$bin/trawl" -l needle RECORDS
best "trawl -l needle RECORDS, every core" "$bin/trawl" -l needle RECORDS
best "trawl needle RECORDS (report), every core" "$bin/trawl" needle RECORDS
best "grep -aF needle records.tsv | wc -l" sh -c 'grep -aF needle records.tsv | wc -l'
if [ -x /usr/bin/time ]; then
  kb=$(ZOVIX_THREADS=1 /usr/bin/time -f %M "$bin/trawl" -l needle RECORDS 2>&1 >/dev/null | tail -n 1)
  printf '%-44s %8d KiB\n' "peak RSS, trawl -l, one thread" "$kb"
  kb=$(/usr/bin/time -f %M "$bin/trawl" -l needle RECORDS 2>&1 >/dev/null | tail -n 1)
  printf '%-44s %8d KiB\n' "peak RSS, trawl -l, every core" "$kb"
fi
cp RECORDS EMPTIED
"$bin/hashed_bench" --delete-all EMPTIED 100000 >/dev/null
printf '%-44s %12d bytes\n' "every record deleted, 100,000 a commit" "$(wc -c < EMPTIED)"
"$bin/zvx" compact EMPTIED
printf '%-44s %12d bytes\n' "then zvx compact" "$(wc -c < EMPTIED)"
rm -f EMPTIED

if command -v sqlite3 >/dev/null 2>&1; then
  if [ ! -s records.db ]; then
    printf 'CREATE TABLE t(key TEXT, data TEXT);\n.mode tabs\n.import records.tsv t\n' |
      sqlite3 records.db
  fi
  best "sqlite3 instr scan" sqlite3 records.db \
    "SELECT key FROM t WHERE instr(data, 'needle') > 0;"
  if sqlite3 :memory: "CREATE VIRTUAL TABLE f USING fts5(x);" 2>/dev/null; then
    if [ ! -s records-fts.db ]; then
      sqlite3 records-fts.db "CREATE VIRTUAL TABLE f USING fts5(key UNINDEXED, data);" \
        "ATTACH 'records.db' AS p;" "INSERT INTO f SELECT key, data FROM p.t;"
    fi
    best "sqlite3 FTS5 MATCH (index built beforehand)" sqlite3 records-fts.db \
      "SELECT key FROM f WHERE f MATCH 'needle';"
  else
    echo "sqlite3 has no FTS5: no full-text figure"
  fi
else
  echo "sqlite3 not installed: no SQLite figure"
fi
