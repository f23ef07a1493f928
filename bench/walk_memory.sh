#!/usr/bin/env bash
# Peak resident size of trawl over a walk of 50,000 small files, beside
# GNU grep on the same tree, and over 200,000 folders (what the walk keeps
# per folder it has left). Usage: bench/walk_memory.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
trawl="$build/bin/trawl"
[ -x "$trawl" ] || { echo "no $trawl: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || scripts/install-deps.sh time

tree="$(mktemp -d /tmp/trawl-walk-memory.XXXXXX)"
trap 'rm -rf "$tree"' EXIT
# 50 folders of 1,000 files of about 1 KiB; every 997th file holds the string.
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
line = "the quick brown fox jumps over the lazy dog " * 2 + "\n"
for d in range(50):
    folder = os.path.join(root, f"d{d:02}")
    os.mkdir(folder)
    for f in range(1000):
        n = d * 1000 + f
        text = line * 10 + ("needle here\n" if n % 997 == 0 else "")
        with open(os.path.join(folder, f"f{f:04}.txt"), "w") as out:
            out.write(text)
PY

peak() {  # prints the peak resident size in KiB of the command given
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
}
printf '%-32s %12s\n' "command (50,000 files)" "peak RSS KiB"
printf '%-32s %12s\n' "trawl -s -l needle" "$(peak "$trawl" -s -l needle "$tree")"
printf '%-32s %12s\n' "trawl -s -r needle" "$(peak "$trawl" -s -r needle "$tree")"
printf '%-32s %12s\n' "trawl -s needle (paged)" "$(peak "$trawl" -s -n needle "$tree")"
printf '%-32s %12s\n' "grep -rlF needle" "$(peak grep -rlF needle "$tree")"

# 200,000 folders of one small file each, in 200 groups: the walk keeps
# nothing of a folder it has left, so the peak must not grow with the count.
folders="$(mktemp -d /tmp/trawl-walk-folders.XXXXXX)"
trap 'rm -rf "$tree" "$folders"' EXIT
python3 - "$folders" <<'PY'
import os, sys
root = sys.argv[1]
for g in range(200):
    for d in range(1000):
        folder = os.path.join(root, f"g{g:03}", f"d{d:03}")
        os.makedirs(folder)
        with open(os.path.join(folder, "f"), "w") as out:
            out.write("hay\n")
PY
printf '%-32s %12s\n' "command (200,000 folders)" "peak RSS KiB"
printf '%-32s %12s\n' "trawl -s -l needle" "$(ZOVIX_THREADS=1 peak "$trawl" -s -l needle "$folders")"
printf '%-32s %12s\n' "grep -rlF needle" "$(peak grep -rlF needle "$folders")"
