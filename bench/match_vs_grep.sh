#!/usr/bin/env bash
# The whole trawl command beside grep -F, rg -F and ugrep -F on the same
# files, every output read through a pipe (GNU grep stops at its first hit
# when its output is /dev/null). Each case is one folder holding one file:
#   nohit    2 MiB of text lines, no line holds the string
#   allhit   2 MiB where every line holds the string (about 100,000 hits)
#   onechar  1,000,000 one-character lines, all hits (the folder's own
#            name holds the string too: one more hit, for the key)
#   empty    no file at all: what starting each program costs
# and "tree" is all three folders at once. Timing by hyperfine when present
# (installed with apt-get when absent and we are root), else a plain loop.
#
# Usage: bench/match_vs_grep.sh [BUILD_DIR]      (default: build)
#   RUNS=N   runs per command (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
trawl="$PWD/$build/bin/trawl"
runs="${RUNS:-20}"
[ -x "$trawl" ] || { echo "match_vs_grep: no $trawl; build first" >&2; exit 1; }

missing=()
command -v rg >/dev/null || missing+=(ripgrep)
command -v ugrep >/dev/null || missing+=(ugrep)
command -v hyperfine >/dev/null || missing+=(hyperfine)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 || true
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty" "$work/nohit" "$work/allhit" "$work/onechar"
# The generators below are cut short by head on purpose.
set +o pipefail
# Text without the letters of the string "needle" in that order: no d, e, n.
awk 'BEGIN { srand(1); a = "abcfghijklmopqrstuvwxyz     ";
             while (size < 2097152) { n = 20 + int(rand() * 80); line = "";
               for (i = 0; i < n; i++) line = line substr(a, 1 + int(rand() * 28), 1);
               print line; size += n + 1 } }' | head -c 2097152 > "$work/nohit/file.txt"
yes 'a needle in line' | head -c 2097152 > "$work/allhit/file.txt"
yes 'n' | head -n 1000000 > "$work/onechar/file.txt"
set -o pipefail

cd "$work"
# name, string, folder: trawl in raw form against the -F searchers, each
# listing file name and line number of every hit.
run_case() {
  local name="$1" string="$2" dir="$3"
  local -a cmds=(
    "$trawl -s -r $string $dir | cat > /dev/null"
    "grep -rnF $string $dir | cat > /dev/null"
  )
  command -v rg >/dev/null && cmds+=("rg -nF --no-config $string $dir | cat > /dev/null")
  command -v ugrep >/dev/null && cmds+=("ugrep -rnF $string $dir | cat > /dev/null")
  echo "== $name: '$string' in $dir: $(find "$dir" -type f -exec cat {} + | wc -c) bytes," \
       "$("$trawl" -s -r "$string" "$dir" | wc -l) hits by trawl," \
       "$(grep -rnF "$string" "$dir" | wc -l) by grep"
  if command -v hyperfine >/dev/null; then
    hyperfine --warmup 3 --runs "$runs" --style none --export-markdown "$work/table.md" \
      "${cmds[@]}" >/dev/null 2>&1
    sed "s|$trawl|trawl|; s| \\| cat > /dev/null||" "$work/table.md"
  else
    for cmd in "${cmds[@]}"; do
      local start end
      start=$(date +%s%N)
      for _ in $(seq "$runs"); do bash -c "$cmd"; done
      end=$(date +%s%N)
      printf '%8.2f ms  %s\n' "$(( (end - start) / runs ))e-6" "$cmd"
    done
  fi
}

run_case empty needle empty
run_case nohit needle nohit
run_case allhit needle allhit
run_case onechar n onechar
run_case tree needle .
