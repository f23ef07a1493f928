#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, in build-fuzz/) and runs all
# of them in parallel, each for the given number of seconds (default 60).
#   scripts/fuzz.sh [seconds]
# Each target starts from its seeds in tests/fuzz/corpus/<target>/ and its
# saved findings in tests/fuzz/regressions/<target>/; the inputs it adds go
# to a scratch corpus, never into the source tree. Crash, leak and timeout
# inputs go to the findings folder that the script names at the end; the
# script fails when any target finds one. Copy a finding into
# tests/fuzz/regressions/<target>/ to keep it as a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2 ;;
esac

scripts/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
# tests/fuzz/CMakeLists.txt names the targets; configuring writes the list.
mapfile -t targets <build-fuzz/fuzz_targets.txt
# The build preset builds the fuzz targets only: the command module, linked
# with --no-undefined, cannot take clang's sanitizer runtime.
cmake --build --preset fuzz -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))"

run="build-fuzz/fuzz-runs/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$run"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$run/$target/corpus" "$run/$target/findings"
  seeds=(tests/fuzz/corpus/"$target")
  [ -d tests/fuzz/regressions/"$target" ] && seeds+=(tests/fuzz/regressions/"$target")
  # -timeout: an input that runs this long counts as a hang; -rss_limit_mb
  # bounds memory; findings keep their kind in their name (crash-, leak-,
  # timeout-, oom-).
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    build-fuzz/bin/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$run/$target/findings/" \
      "$run/$target/corpus" "${seeds[@]}" >"$run/$target/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  findings=$(find "$run/$target/findings" -type f | wc -l)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$target/log" | tail -1)
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    echo "FAIL $target: exit $status, $findings finding(s) in $run/$target/findings (log: $run/$target/log)"
  else
    echo "ok   $target: ${execs:-?} runs in ${seconds}s"
  fi
done
echo "fuzz run: $run"
exit "$failed"
