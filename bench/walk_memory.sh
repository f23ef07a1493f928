#!/usr/bin/env bash
# Peak resident size and wall time of trawl over a walk of 1,000,000 small
# files, beside ripgrep, and how the peak moves with the size of the tree.
#
#   bench/walk_memory.sh [OUT.md]      (default: print the tables)
#
# Trees, made once in WORK (each 1,000,000 files of 100 to 1,023 bytes of
# deterministic text; about 4 GB of disk and 1,000,000 inodes each, 16 GB
# for the four):
#   wide: 1,000 folders of 1,000 files. The root holds 900 of them and z/,
#         z/ holds 90 and z/z/, z/z/ holds 10: z/z is a 10,000-file subtree,
#         z a 100,000-file one, the root the 1,000,000-file tree.
#   deep: 10,000 folders of 100 files, three levels down (a0-a9 / b0-b9 /
#         c00-c99): a0/b0 is a 10,000-file subtree, a0 a 100,000-file one.
#   fat:  folders of 100,000 files: 9 of them in the root, 9 of 10,000 in z/
#         and one of 10,000 in z/z/ (z/z: 10,000 files, z: 100,000).
#   folders: 200,000 folders of 5 files, in groups of 2,000: 90 groups in
#         the root, 9 in z/, one in z/z/ (what the walk keeps of each folder
#         it has left shows here).
# And reports: 64 folders of 500 files of 20 KB whose every line holds the
# common string, so that every entry has a large report (what the work
# ahead keeps of the recordings it has played shows here).
# The rare string is on one line of every 997th file; "the" is on most lines.
#
# Cases: trawl at its default (every core) and with ZOVIX_THREADS=1, rg
# (every core) and rg -j1; rare and common string; line mode (trawl -s,
# rg -nF) and list mode (trawl -l -s, rg -lF). Each command's output goes
# through a pipe into a file, never to /dev/null. Peak RSS is GNU time's
# maximum resident set, the largest of RUNS runs; wall time is the median.
# Then the peak of each command on the 10,000, 100,000 and 1,000,000-file
# trees side by side: a peak that grows with the tree is the fault looked
# for. Last, trawl's resident size sampled every 50 ms through a whole walk
# of the 1,000,000-file tree (/proc/PID/status VmRSS), to show it flat.
#
# Settings: TRAWL (default build-release/bin/trawl, else build/bin/trawl),
# WORK (default /tmp/trawl-bench; the trees stay in WORK/million for reuse),
# RUNS (default 3), SHAPES (default "wide deep fat folders").
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out_md=${1:-}
WORK=${WORK:-/tmp/trawl-bench}
RUNS=${RUNS:-3}
SHAPES=${SHAPES:-wide deep fat folders}
if [[ -z "${TRAWL:-}" ]]; then
  if [[ -x "$here/build-release/bin/trawl" ]]; then TRAWL=$here/build-release/bin/trawl
  else TRAWL=$here/build/bin/trawl; fi
fi
for tool in rg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install ripgrep time)" >&2; exit 1; }
done
[[ -x "$TRAWL" ]] || { echo "no trawl at $TRAWL; build first" >&2; exit 1; }
trees=$WORK/million
scratch=$(mktemp -d "$WORK/walk-memory.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$trees"

# --- Trees -------------------------------------------------------------------
# Made by four processes, a folder at a time, into NAME.partial, renamed
# when whole, so that an interrupted run starts that tree again.
PYTHONPATH="$here/bench" python3 - "$trees" $SHAPES reports <<'PY'
import os, shutil, sys
from multiprocessing import Pool

trees, shapes = sys.argv[1], sys.argv[2:]
from bench_text import WORDS as words

def line(k):
    # Line k of a fixed sequence: 4 to 14 words picked by a multiplicative hash.
    n = 4 + (k * 2654435761) % 11
    return " ".join(words[(k * 40503 + i * 9973) % len(words)] for i in range(n))
lines = [line(k) for k in range(4096)]

def text(n):
    size = 100 + (n * 7919) % 924
    out, length, k = [], 0, (n * 31) % 4096
    while length < size:
        out.append(lines[k]); length += len(lines[k]) + 1; k = (k + 1) % 4096
    if n % 997 == 0:
        out[len(out) // 2] += " quagmireXylophone"
    return ("\n".join(out) + "\n").encode()[:size]

# A file of about 20 KB whose every line holds "the": a large report.
report = b"the quick brown fox jumps over the lazy dog again and again\n" * 333

def folder(job):
    path, first, count = job
    os.makedirs(path, exist_ok=True)
    for i in range(count):
        fd = os.open(os.path.join(path, "f%04d.txt" % i), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, report if first < 0 else text(first + i))
        os.close(fd)

def jobs(shape, root):
    if shape == "wide":
        # 900 folders here, 90 in z, 10 in z/z: 1,000 folders of 1,000.
        n = 0
        for depth, count in enumerate((900, 90, 10)):
            base = os.path.join(root, *(["z"] * depth))
            for d in range(count):
                yield os.path.join(base, "d%03d" % d), n * 1000, 1000
                n += 1
    elif shape == "folders":
        # 90 groups of 2,000 folders of 5 files here, 9 in z, one in z/z.
        n = 0
        for depth, count in enumerate((90, 9, 1)):
            base = os.path.join(root, *(["z"] * depth))
            for g in range(count):
                for d in range(2000):
                    yield os.path.join(base, "g%02d" % g, "d%04d" % d), n, 5
                    n += 5
    elif shape == "reports":
        for d in range(64):
            yield os.path.join(root, "d%02d" % d), -1, 500
    elif shape == "fat":
        # 9 folders of 100,000 here, 9 of 10,000 in z and one in z/z.
        n = 0
        for depth, count, size in ((0, 9, 100000), (1, 9, 10000), (2, 1, 10000)):
            base = os.path.join(root, *(["z"] * depth))
            for d in range(count):
                yield os.path.join(base, "d%d" % d), n, size
                n += size
    else:
        for a in range(10):
            for b in range(10):
                for c in range(100):
                    n = (a * 10 + b) * 100 + c
                    yield os.path.join(root, "a%d" % a, "b%d" % b, "c%02d" % c), n * 100, 100

for shape in shapes:
    final = os.path.join(trees, shape)
    if os.path.isdir(final):
        continue
    partial = final + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    print("making %s..." % final, file=sys.stderr)
    with Pool(4) as pool:
        for _ in pool.imap_unordered(folder, jobs(shape, partial), chunksize=8):
            pass
    os.rename(partial, final)
PY

# shape | 10,000-file subtree | 100,000-file subtree (relative to the tree)
subtrees() {
  case $1 in
    wide) echo "z/z z" ;;
    deep) echo "a0/b0 a0" ;;
    fat | folders) echo "z/z z" ;;
  esac
}

# tool name | command prefix; the mode's options and the string follow.
tools=(
  "trawl|$TRAWL"
  "trawl -j1|env ZOVIX_THREADS=1 $TRAWL"
  "rg|rg -uuu"
  "rg -j1|rg -uuu -j1"
)
# mode | trawl options | rg options
modes=(
  "line|-s|-nF"
  "list|-l -s|-lF"
)

# Runs one command RUNS times with its output piped into a file; prints
# "PEAK_KIB MEDIAN_SECONDS OUTPUT_LINES".
measure() {
  local -a cmd=("$@")
  local peaks=() walls=() r
  for ((r = 0; r < RUNS; r++)); do
    /usr/bin/time -f "%M %e" -o "$scratch/time" "${cmd[@]}" 2>/dev/null | cat > "$scratch/out" || true
    read -r peak wall < <(tail -1 "$scratch/time")
    peaks+=("$peak"); walls+=("$wall")
  done
  local lines
  lines=$(wc -l < "$scratch/out")
  rm -f "$scratch/out"
  python3 - "${peaks[*]}" "${walls[*]}" "$lines" <<'PY'
import sys
peaks = [int(x) for x in sys.argv[1].split()]
walls = sorted(float(x) for x in sys.argv[2].split())
print(max(peaks), walls[len(walls) // 2], sys.argv[3])
PY
}

command_for() {  # tool prefix, mode, string, path -> the command's words
  local prefix=$1 mname=$2 str=$3 path=$4 topt ropt mode
  for mode in "${modes[@]}"; do
    IFS='|' read -r m topt ropt <<<"$mode"
    [[ $m == "$mname" ]] || continue
    case $prefix in
      rg*) echo "$prefix $ropt $str $path" ;;
      *) echo "$prefix $topt $str $path" ;;
    esac
  done
}

report=$scratch/report.md
{
  echo "trawl: \`$TRAWL\`; $(rg --version | head -1); $(nproc) processors; RUNS=$RUNS (peak: the largest; time: the median)"
  echo
} >> "$report"

mib() { python3 -c "import sys; print('%.1f' % (int(sys.argv[1]) / 1024))" "$1"; }

for shape in $SHAPES; do
  root=$trees/$shape
  read -r sub10k sub100k <<<"$(subtrees "$shape")"
  # A walk to warm the cache of inodes, folders and pages.
  rg -uuu -j4 -c quagmireXylophone "$root" > "$scratch/warm" 2>/dev/null || true
  echo "## $shape: $(find "$root" -type d | wc -l) folders, 1,000,000 files" >> "$report"
  echo >> "$report"
  echo "| case | tool | peak RSS MiB | wall s | output lines |" >> "$report"
  echo "|---|---|---:|---:|---:|" >> "$report"
  declare -A growth=()
  for which in rare common; do
    [[ $which == rare ]] && str=quagmireXylophone || str=the
    for mode in "${modes[@]}"; do
      mname=${mode%%|*}
      for tool in "${tools[@]}"; do
        IFS='|' read -r tname prefix <<<"$tool"
        # The peak on the two subtrees, then the whole tree.
        row=""
        for path in "$root/$sub10k" "$root/$sub100k" "$root"; do
          read -r -a cmd <<<"$(command_for "$prefix" "$mname" "$str" "$path")"
          read -r peak wall lines <<<"$(measure "${cmd[@]}")"
          row+=" | $(mib "$peak")"
        done
        echo "| $which $mname | $tname | $(mib "$peak") | $wall | $lines |" >> "$report"
        growth["$which $mname|$tname"]=$row
      done
    done
  done
  echo >> "$report"
  echo "Peak RSS MiB by the size of the tree walked ($shape: \`$sub10k\`, \`$sub100k\`, the root):" >> "$report"
  echo >> "$report"
  echo "| case | tool | 10,000 files | 100,000 files | 1,000,000 files |" >> "$report"
  echo "|---|---|---:|---:|---:|" >> "$report"
  for which in rare common; do
    for mode in "${modes[@]}"; do
      mname=${mode%%|*}
      for tool in "${tools[@]}"; do
        tname=${tool%%|*}
        echo "| $which $mname | $tname${growth["$which $mname|$tname"]} |" >> "$report"
      done
    done
  done
  echo >> "$report"
  unset growth

  # Resident size over time, every 50 ms, trawl at its default, common
  # string, line mode (the case with the most in flight).
  python3 - "$scratch/out" "$TRAWL" -s the "$root" >> "$report" <<'PY'
import subprocess, sys, time
out, cmd = sys.argv[1], sys.argv[2:]
def vm(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for l in f:
                if l.startswith(key + ":"):
                    return int(l.split()[1])
    except OSError:
        return None
    return None
with open(out, "wb") as sink:
    cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=sink)
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=cat.stdin, stderr=subprocess.DEVNULL)
    cat.stdin.close()
    samples, hwm = [], 0
    while p.poll() is None:
        rss = vm(p.pid, "VmRSS")
        hwm = max(hwm, vm(p.pid, "VmHWM") or 0)
        if rss is not None:
            samples.append((time.monotonic() - start, rss))
        time.sleep(0.05)
    cat.wait()
print("Resident size of `trawl -s the ROOT` (every core) sampled every 50 ms: %d samples over %.1f s; "
      "peak seen %.1f MiB." % (len(samples), samples[-1][0] if samples else 0, hwm / 1024))
print()
print("| share of the run | " + " | ".join("%d%%" % q for q in (10, 25, 50, 75, 90, 100)) + " |")
print("|---|" + "---:|" * 6)
row = []
for q in (10, 25, 50, 75, 90, 100):
    i = min(len(samples) - 1, max(0, len(samples) * q // 100 - 1))
    row.append("%.1f" % (samples[i][1] / 1024) if samples else "-")
print("| VmRSS MiB | " + " | ".join(row) + " |")
print()
PY
  rm -f "$scratch/out"
done

# Large reports: line mode, the common string.
echo "## reports: 64 folders of 500 files of 20 KB, every line a hit" >> "$report"
echo >> "$report"
echo "| case | tool | peak RSS MiB | wall s | output lines |" >> "$report"
echo "|---|---|---:|---:|---:|" >> "$report"
for tool in "${tools[@]}"; do
  IFS='|' read -r tname prefix <<<"$tool"
  read -r -a cmd <<<"$(command_for "$prefix" line the "$trees/reports")"
  read -r peak wall lines <<<"$(measure "${cmd[@]}")"
  echo "| common line | $tname | $(mib "$peak") | $wall | $lines |" >> "$report"
done
echo >> "$report"

if [[ -n $out_md ]]; then cp "$report" "$out_md"; else cat "$report"; fi
