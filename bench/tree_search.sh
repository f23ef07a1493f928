#!/usr/bin/env bash
# Tree search, side by side, warm cache, with hyperfine: first every tool on
# every core (trawl at its default, ripgrep and ugrep at theirs), then one
# thread each (trawl with ZOVIX_THREADS=1, grep, rg -j1, ugrep -J1).
#
#   bench/tree_search.sh [OUT.md]      (default: print the tables)
#
# Trees: /usr/include; a generated tree of 50,000 small files; a chain of
# 128 folders, each holding 40 small files; a generated
# set of 200 files of 2 MiB each (exactly the largest file trawl loads); a
# copy of /usr/lib holding its files of at most 2 MiB (about 65,000 files in
# 11,000 folders here), made once in WORK.
# Cases per tree: a rare string and a common string, each in line mode
# (trawl -s / grep -rnF), list mode (trawl -l -s / grep -rlF) and with case
# folding (trawl -c -s / grep -rniF). Every tool's output goes through a pipe
# into a file, never to /dev/null (GNU grep stops at the first hit of each
# file when it sees /dev/null), and the hit counts of each case are compared
# so that a table never hides a tool that found something else.
#
# Also measured: peak memory (GNU time's maximum resident set) and system
# calls per file (strace -c -f), for trawl beside grep and ripgrep.
#
# Settings: TRAWL (default build-release/bin/trawl, else build/bin/trawl),
# WORK (scratch folder, default /tmp/trawl-bench), RUNS (default 10),
# TREES (names of the trees to run, default all: usr-include 50k-small
# deep-128 200x2MiB usr-lib-copy), SECTIONS (default all: scaling busy
# fd-table every-core one-thread).
#
# scaling: trawl with ZOVIX_THREADS=N beside rg -jN for N = 1, 2, 4, 8 and
# every processor, rare string, line mode, with CPU time and context
# switches per run (bench/paired_runs.py: the commands in turn, round by
# round). busy: trawl at its default, trawl on one thread, rg and rg -j1
# with one spinning process per processor (each bounded in time). fd-table:
# trawl and rg started with a descriptor table of 64 slots (as from sh,
# cron, make) and of 1,024 (as from an interactive bash, which holds 255).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out_md=${1:-}
WORK=${WORK:-/tmp/trawl-bench}
RUNS=${RUNS:-10}
SECTIONS=${SECTIONS:-scaling busy fd-table every-core one-thread}
if [[ -z "${TRAWL:-}" ]]; then
  if [[ -x "$here/build-release/bin/trawl" ]]; then TRAWL=$here/build-release/bin/trawl
  else TRAWL=$here/build/bin/trawl; fi
fi
for tool in hyperfine rg ugrep grep strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install hyperfine ripgrep ugrep strace time)" >&2; exit 1; }
done
[[ -x "$TRAWL" ]] || { echo "no trawl at $TRAWL; build first" >&2; exit 1; }
mkdir -p "$WORK"

# --- Trees -----------------------------------------------------------------
# Deterministic text: words drawn from a fixed list with a fixed seed. The
# rare string occurs on one line of every 997th file; "the" is on most lines.
make_trees() {
  PYTHONPATH="$here/bench" python3 - "$WORK" <<'PY'
import os, random, sys
work = sys.argv[1]
from bench_text import WORDS as words
def text(rng, size, rare):
    lines, n = [], 0
    while n < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 14)))
        lines.append(line); n += len(line) + 1
    if rare:
        lines[len(lines) // 2] += " quagmireXylophone"
    data = ("\n".join(lines) + "\n").encode()
    return data[:size] if len(data) > size else data
small = os.path.join(work, "small")
if not os.path.isdir(small):
    rng = random.Random(1)
    for d in range(500):
        os.makedirs(os.path.join(small, "d%03d" % (d // 25), "e%03d" % d), exist_ok=True)
        for f in range(100):
            i = d * 100 + f
            with open(os.path.join(small, "d%03d" % (d // 25), "e%03d" % d, "f%05d.txt" % i), "wb") as fh:
                fh.write(text(rng, rng.randint(200, 4000), i % 997 == 0))
deep = os.path.join(work, "deep")
if not os.path.isdir(deep):
    rng = random.Random(3)
    d = deep
    for level in range(128):
        d = os.path.join(d, "d%03d" % level)
        os.makedirs(d)
        for f in range(40):
            with open(os.path.join(d, "f%02d.txt" % f), "wb") as fh:
                fh.write(text(rng, rng.randint(200, 4000), (level * 40 + f) % 997 == 0))
big = os.path.join(work, "big")
if not os.path.isdir(big):
    os.makedirs(big)
    rng = random.Random(2)
    for i in range(200):
        data = text(rng, 2 * 1024 * 1024 + 100, i % 40 == 0)[:2 * 1024 * 1024]
        with open(os.path.join(big, "b%03d.txt" % i), "wb") as fh:
            fh.write(data)
PY
}
make_trees
# The /usr/lib copy: its folders, and its regular files of at most 2 MiB
# (links and larger files left out, so that every tool reads the same).
if [[ ! -d $WORK/usr-lib ]]; then
  mkdir -p "$WORK/usr-lib.partial"
  (cd /usr/lib && find . -type f -size -2049k -print0 | tar --null -cf - -T - 2>/dev/null) |
    tar -xf - -C "$WORK/usr-lib.partial"
  mv "$WORK/usr-lib.partial" "$WORK/usr-lib"
fi

# tree name | path | rare string | common string
all_trees=(
  "usr-include|/usr/include|EPOLLEXCLUSIVE|define"
  "50k-small|$WORK/small|quagmireXylophone|the"
  "deep-128|$WORK/deep|quagmireXylophone|the"
  "200x2MiB|$WORK/big|quagmireXylophone|the"
  "usr-lib-copy|$WORK/usr-lib|EPOLLEXCLUSIVE|define"
)
trees=()
for tree in "${all_trees[@]}"; do
  name=${tree%%|*}
  if [[ -z "${TREES:-}" || " $TREES " == *" $name "* ]]; then trees+=("$tree"); fi
done

# mode | trawl options | grep options | rg options | ugrep options
modes=(
  "line|-s|-rnF|-j1 -nF -uuu|-J1 -rnF"
  "list|-l -s|-rlF|-j1 -lF -uuu|-J1 -rlF"
  "fold|-c -s|-rniF|-j1 -niF -uuu|-J1 -rniF"
)

report=$WORK/report.md
: > "$report"
{
  echo "trawl: \`$TRAWL\`; $(grep --version | head -1); $(rg --version | head -1); $(ugrep --version | head -1); $(hyperfine --version)"
  echo
  echo "Medians of $RUNS warm runs (hyperfine; each tool's output through a pipe into a file). Every-core tables: trawl/rg and trawl/ugrep (below 1: trawl is faster), and trawl on one thread over trawl on every core. One-thread tables: tool / trawl (above 1: trawl is faster)."
  echo
} >> "$report"

count_hits() {  # lines of output that name a hit; trawl's report has headers
  local file=$1 kind=$2
  case $kind in
    trawl-line|trawl-fold) grep -cE '^ *[0-9]+ ' "$file" || true ;;
    *) wc -l < "$file" ;;
  esac
}

paired() { python3 "$here/bench/paired_runs.py" --runs "$RUNS" "$@" >> "$report"; echo >> "$report"; }

# --- Scaling, a busy machine, the descriptor table -------------------------------
cores=$(nproc)
if [[ " $SECTIONS " == *" scaling "* ]]; then
  echo "# Scaling: ZOVIX_THREADS=N beside rg -jN, rare string, line mode (load at start: $(cut -d' ' -f1-3 /proc/loadavg))" >> "$report"
  echo >> "$report"
  for tree in "${trees[@]}"; do
    IFS='|' read -r tname tpath rare common <<<"$tree"
    runs=()
    for n in 1 2 4 8 "$cores"; do runs+=("trawl $n=ZOVIX_THREADS=$n $TRAWL -s $rare $tpath"); done
    for n in 1 2 4 8 "$cores"; do runs+=("rg -j$n=rg -j$n -nF -uuu $rare $tpath"); done
    paired --title "## $tname" "${runs[@]}"
  done
fi
if [[ " $SECTIONS " == *" busy "* ]]; then
  echo "# Every processor busy: one spinning process per processor beside each run" >> "$report"
  echo >> "$report"
  for tree in "${trees[@]}"; do
    IFS='|' read -r tname tpath rare common <<<"$tree"
    for which in rare common; do
      str=${!which}
      paired --busy --title "## $tname, $which string, line mode" \
        "trawl default=$TRAWL -s $str $tpath" "trawl 1=ZOVIX_THREADS=1 $TRAWL -s $str $tpath" \
        "rg=rg -nF -uuu $str $tpath" "rg -j1=rg -j1 -nF -uuu $str $tpath"
    done
  done
fi
if [[ " $SECTIONS " == *" fd-table "* ]]; then
  echo "# The descriptor table at start: 64 slots (started from sh, cron, make) and 1,024" >> "$report"
  echo >> "$report"
  for tree in "${trees[@]}"; do
    IFS='|' read -r tname tpath rare common <<<"$tree"
    for table in low wide; do
      paired --fd-table "$table" --title "## $tname, rare string, table $table" \
        "trawl=$TRAWL -s $rare $tpath" "rg=rg -nF -uuu $rare $tpath"
    done
  done
fi

# --- Every core --------------------------------------------------------------
# mode | trawl options | rg options | ugrep options
all_core_modes=(
  "line|-s|-nF -uuu|-rnF"
  "list|-l -s|-lF -uuu|-rlF"
)
if [[ " $SECTIONS " == *" every-core "* ]]; then
echo "# Every core ($(nproc) processors): trawl at its default, rg and ugrep at theirs" >> "$report"
echo >> "$report"
for tree in "${trees[@]}"; do
  IFS='|' read -r tname tpath rare common <<<"$tree"
  files=$(find "$tpath" -type f | wc -l)
  echo "## $tname, every core ($files files, $(du -sh "$tpath" | cut -f1))" >> "$report"
  echo >> "$report"
  echo "| case | trawl ms | trawl -j1 ms | rg ms | ugrep ms | trawl/rg | trawl/ugrep | 1 thread/all | hits trawl/rg/ugrep |" >> "$report"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---|" >> "$report"
  for which in rare common; do
    str=${!which}
    for mode in "${all_core_modes[@]}"; do
      IFS='|' read -r mname topt ropt uopt <<<"$mode"
      json=$WORK/all-$tname-$which-$mname.json
      hyperfine --warmup 2 --runs "$RUNS" --export-json "$json" \
        -n trawl "$TRAWL $topt $str $tpath 2>/dev/null | cat > $WORK/p.trawl" \
        -n trawl1 "ZOVIX_THREADS=1 $TRAWL $topt $str $tpath 2>/dev/null | cat > $WORK/p.trawl1" \
        -n rg "rg $ropt $str $tpath 2>/dev/null | cat > $WORK/p.rg" \
        -n ugrep "ugrep $uopt $str $tpath 2>/dev/null | cat > $WORK/p.ugrep" \
        >/dev/null 2>"$WORK/hyperfine.err" || { cat "$WORK/hyperfine.err" >&2; continue; }
      "$TRAWL" $topt "$str" "$tpath" 2>/dev/null | cat > "$WORK/o.trawl" || true
      rg $ropt "$str" "$tpath" 2>/dev/null | cat > "$WORK/o.rg" || true
      ugrep $uopt "$str" "$tpath" 2>/dev/null | cat > "$WORK/o.ugrep" || true
      hits="$(count_hits "$WORK/o.trawl" trawl-$mname)/$(count_hits "$WORK/o.rg" x)/$(count_hits "$WORK/o.ugrep" x)"
      python3 - "$json" "$which $mname" "$hits" >> "$report" <<'PY'
import json, sys
r = {x["command"]: sorted(x["times"])[len(x["times"]) // 2] * 1000 for x in json.load(open(sys.argv[1]))["results"]}
t = r["trawl"]
print("| %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %s |" % (
    sys.argv[2], t, r["trawl1"], r["rg"], r["ugrep"], t / r["rg"], t / r["ugrep"], r["trawl1"] / t, sys.argv[3]))
PY
    done
  done
  echo >> "$report"
  # Peak memory on every core, common string, line mode.
  echo "| $tname, every core, common string, line mode | peak RSS MiB |" >> "$report"
  echo "|---|---:|" >> "$report"
  for tool in trawl rg ugrep; do
    case $tool in
      trawl) cmd=("$TRAWL" -s "$common" "$tpath") ;;
      rg) cmd=(rg -nF -uuu "$common" "$tpath") ;;
      ugrep) cmd=(ugrep -rnF "$common" "$tpath") ;;
    esac
    /usr/bin/time -f "%M" -o "$WORK/rss" "${cmd[@]}" 2>/dev/null | cat > "$WORK/o.mem" || true
    python3 -c "import sys; print('| %s | %.1f |' % (sys.argv[2], int(sys.argv[1]) / 1024))" \
      "$(tail -1 "$WORK/rss")" "$tool" >> "$report"
  done
  echo >> "$report"
done
fi

# --- One thread ------------------------------------------------------------------
if [[ " $SECTIONS " == *" one-thread "* ]]; then
echo "# One thread: trawl with ZOVIX_THREADS=1, grep, rg -j1, ugrep -J1" >> "$report"
echo >> "$report"
for tree in "${trees[@]}"; do
  IFS='|' read -r tname tpath rare common <<<"$tree"
  files=$(find "$tpath" -type f | wc -l)
  echo "## $tname ($files files, $(du -sh "$tpath" | cut -f1))" >> "$report"
  echo >> "$report"
  echo "| case | trawl ms | grep ms | rg -j1 ms | ugrep -J1 ms | grep/trawl | rg/trawl | ugrep/trawl | hits trawl/grep/rg/ugrep |" >> "$report"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---|" >> "$report"
  for which in rare common; do
    str=${!which}
    for mode in "${modes[@]}"; do
      IFS='|' read -r mname topt gopt ropt uopt <<<"$mode"
      tstr=$str
      [[ $mname == fold ]] && tstr=$(tr 'A-Z' 'a-z' <<<"$str")
      json=$WORK/$tname-$which-$mname.json
      # Each tool writes through a pipe into a file (cat's share is the
      # same for every tool; hyperfine takes the shell's own start-up off).
      hyperfine --warmup 2 --runs "$RUNS" --export-json "$json" \
        -n trawl "ZOVIX_THREADS=1 $TRAWL $topt $tstr $tpath 2>/dev/null | cat > $WORK/p.trawl" \
        -n grep "grep $gopt $tstr $tpath 2>/dev/null | cat > $WORK/p.grep" \
        -n rg "rg $ropt $tstr $tpath 2>/dev/null | cat > $WORK/p.rg" \
        -n ugrep "ugrep $uopt $tstr $tpath 2>/dev/null | cat > $WORK/p.ugrep" \
        >/dev/null 2>"$WORK/hyperfine.err" || { cat "$WORK/hyperfine.err" >&2; continue; }
      # One more run of each into a file, to compare what they found.
      ZOVIX_THREADS=1 "$TRAWL" $topt "$tstr" "$tpath" 2>/dev/null | cat > "$WORK/o.trawl" || true
      grep $gopt "$tstr" "$tpath" 2>/dev/null | cat > "$WORK/o.grep" || true
      rg $ropt "$tstr" "$tpath" 2>/dev/null | cat > "$WORK/o.rg" || true
      ugrep $uopt "$tstr" "$tpath" 2>/dev/null | cat > "$WORK/o.ugrep" || true
      hits="$(count_hits "$WORK/o.trawl" trawl-$mname)/$(count_hits "$WORK/o.grep" x)/$(count_hits "$WORK/o.rg" x)/$(count_hits "$WORK/o.ugrep" x)"
      python3 - "$json" "$which $mname" "$hits" >> "$report" <<'PY'
import json, sys
r = {x["command"]: sorted(x["times"])[len(x["times"]) // 2] * 1000 for x in json.load(open(sys.argv[1]))["results"]}
t = r["trawl"]
print("| %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %s |" % (
    sys.argv[2], t, r["grep"], r["rg"], r["ugrep"], r["grep"] / t, r["rg"] / t, r["ugrep"] / t, sys.argv[3]))
PY
    done
  done
  echo >> "$report"

  # Peak memory and system calls per file, common string, line mode.
  echo "| $tname, common string, line mode | peak RSS MiB | system calls | calls per file |" >> "$report"
  echo "|---|---:|---:|---:|" >> "$report"
  for tool in trawl grep rg ugrep; do
    case $tool in
      trawl) cmd=(env ZOVIX_THREADS=1 "$TRAWL" -s "$common" "$tpath") ;;
      grep) cmd=(grep -rnF "$common" "$tpath") ;;
      rg) cmd=(rg -j1 -nF -uuu "$common" "$tpath") ;;
      ugrep) cmd=(ugrep -J1 -rnF "$common" "$tpath") ;;
    esac
    /usr/bin/time -f "%M" -o "$WORK/rss" "${cmd[@]}" 2>/dev/null | cat > "$WORK/o.mem" || true
    rss=$(tail -1 "$WORK/rss")
    calls=$(strace -f -c -o "$WORK/strace.$tool" "${cmd[@]}" 2>/dev/null | cat > "$WORK/o.strace" || true; \
            awk '/total$/ {print $4}' "$WORK/strace.$tool")
    python3 -c "import sys; r,c,f=int(sys.argv[1]),int(sys.argv[2]),int(sys.argv[3]); print('| %s | %.1f | %d | %.2f |' % (sys.argv[4], r/1024, c, c/f))" \
      "$rss" "${calls:-0}" "$files" "$tool" >> "$report"
  done
  echo >> "$report"
done
fi

if [[ -n "$out_md" ]]; then cp "$report" "$out_md"; fi
cat "$report"
