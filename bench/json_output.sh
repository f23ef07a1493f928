#!/usr/bin/env bash
# The output for programs, side by side on every core, warm cache: trawl
# --json beside trawl's raw form (-r) and rg --json, each
# output through a pipe into a file, on /usr/include with a common and a
# rare string. The hit lines of the three are counted and compared first,
# so a table never hides a tool that found something else.
#
#   bench/json_output.sh [OUT.md]      (default: print the table)
#
# Settings: TRAWL (default build-release/bin/trawl, else build/bin/trawl),
# WORK (scratch folder, default /tmp/trawl-bench), RUNS (default 15),
# TREE (default /usr/include), COMMON (default define), RARE (default
# EPOLLEXCLUSIVE).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out_md=${1:-}
WORK=${WORK:-/tmp/trawl-bench}
RUNS=${RUNS:-15}
TREE=${TREE:-/usr/include}
COMMON=${COMMON:-define}
RARE=${RARE:-EPOLLEXCLUSIVE}
if [[ -z "${TRAWL:-}" ]]; then
  if [[ -x "$here/build-release/bin/trawl" ]]; then TRAWL=$here/build-release/bin/trawl
  else TRAWL=$here/build/bin/trawl; fi
fi
for tool in rg python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install ripgrep)" >&2; exit 1; }
done
[[ -x "$TRAWL" ]] || { echo "no trawl at $TRAWL; build first" >&2; exit 1; }
mkdir -p "$WORK"

report=$(mktemp)
{
  echo "trawl: \`$TRAWL\`; $(rg --version | head -1); $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "Medians of $RUNS warm runs, the three in turn, every core, each output through a pipe into a file."
  echo
  echo "| $TREE, string | trawl -r | trawl --json | rg --json | json / raw | json / rg --json | output MB: raw, json, rg --json |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
} > "$report"

for str in "$COMMON" "$RARE"; do
  # The same hits: raw lines, trawl's match objects and rg's.
  "$TRAWL" -s -r "$str" "$TREE" 2>/dev/null > "$WORK/j.raw" || true
  "$TRAWL" --json -s "$str" "$TREE" 2>/dev/null > "$WORK/j.trawl" || true
  rg --json -uuu -F "$str" "$TREE" 2>/dev/null > "$WORK/j.rg" || true
  python3 - "$WORK" <<'PY'
import json, sys
work = sys.argv[1]
raw = sum(1 for _ in open(f"{work}/j.raw", "rb"))
def matches(path):
    return sum(1 for line in open(path, "rb") if json.loads(line)["type"] == "match")
t, r = matches(f"{work}/j.trawl"), matches(f"{work}/j.rg")
print(f"hit lines: raw {raw}, trawl --json {t}, rg --json {r}", file=sys.stderr)
PY
  # Interleaved: one run of each in turn, so that a change in the load of a
  # shared machine falls on all three alike; medians of the runs.
  python3 - "$str" "$WORK" "$RUNS" "$TRAWL" "$TREE" >> "$report" <<'PY'
import os, statistics, subprocess, sys, time
string, work, runs, trawl, tree = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
commands = {
    "raw": f"{trawl} -s -r {string} {tree} 2>/dev/null | cat > {work}/p.raw",
    "json": f"{trawl} --json -s {string} {tree} 2>/dev/null | cat > {work}/p.json",
    "rg": f"rg --json -uuu -F {string} {tree} 2>/dev/null | cat > {work}/p.rg",
}
times = {name: [] for name in commands}
for i in range(runs + 2):
    for name, command in commands.items():
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=False)
        if i >= 2:  # two warm-up rounds
            times[name].append((time.perf_counter() - start) * 1000)
raw, js, rg = (statistics.median(times[n]) for n in ("raw", "json", "rg"))
mb = lambda name: os.path.getsize(f"{work}/j.{name}") / 1e6
print(f"| {string} | {raw:.0f} ms | {js:.0f} ms | {rg:.0f} ms | {js / raw:.2f} | {js / rg:.2f} "
      f"| {mb('raw'):.0f}, {mb('trawl'):.0f}, {mb('rg'):.0f} |")
PY
done

if [[ -n "$out_md" ]]; then cp "$report" "$out_md"; else cat "$report"; fi
rm -f "$report"
