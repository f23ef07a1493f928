#!/usr/bin/env bash
# Runs the walk-through of examples/README.md and compares what every command
# prints with what the page shows below it.
#
# In the page, each ```console block holds commands, each on a line that
# begins with "$ ", followed by their output: standard output and standard
# error together, in the order written. All commands of the page run one
# after the other in one shell, from a folder laid out as the top of the
# source tree (examples/ linked to the real one, build/ and build-run/ to the
# build under test), so cd and
# export carry over as they would for a reader. A command that the README
# at the top shows must be one of the page's, with the same output.
#   tests/e2e/examples_test.sh SOURCE_DIR BUILD_DIR
#   tests/e2e/examples_test.sh --update SOURCE_DIR BUILD_DIR
# --update writes the outputs the commands give now into the page instead,
# for a page whose commands have been changed; read the result before
# committing it, and copy what changed into README.md too.
set -euo pipefail
update=0
if [ "${1:-}" = --update ]; then
  update=1
  shift
fi
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
page=$src/examples/README.md

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/top" "$work/expected" "$work/actual"
ln -s "$src/examples" "$work/top/examples"
ln -s "$build" "$work/top/build"
# The page uses the programs where ./run.sh builds them; the build under
# test stands in for that build.
ln -s "$build" "$work/top/build-run"

# Split the page into commands and expected outputs, and write the script
# that runs the commands, each one's output into a file of its own.
script=$work/walkthrough.sh
n=$(awk -v script="$script" -v expected="$work/expected" -v actual="$work/actual" '
  BEGIN { print "cd \"$1\"" > script }
  /^```console$/ { inblock = 1; next }
  /^```$/ && inblock { inblock = 0; next }
  !inblock { next }
  /^\$ / {
    n++
    file = sprintf("%s/%03d", expected, n)
    printf "" > file
    cmd = substr($0, 3)
    print "printf \"%s\\n\" " quote(cmd) " > \"" actual "/" sprintf("%03d", n) ".cmd\"" > script
    print "{ " cmd "\n} > \"" actual "/" sprintf("%03d", n) "\" 2>&1 || echo \"[exit status $?]\" >> \"" actual "/" sprintf("%03d", n) "\"" > script
    next
  }
  { if (n == 0) { print "output before the first command: " $0 > "/dev/stderr"; exit 1 }
    print >> sprintf("%s/%03d", expected, n) }
  END { print n }
  function quote(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }
' "$page")
[ "$n" -gt 0 ] || { echo "no commands found in $page" >&2; exit 1; }

# A clean, fixed environment: the page sets what it needs itself.
env -i HOME="$work" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TZ=UTC \
    ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
    bash -e "$script" "$work/top" </dev/null

if [ "$update" -eq 1 ]; then
  awk -v actual="$work/actual" '
    /^```console$/ { print; inblock = 1; next }
    /^```$/ && inblock { inblock = 0; print; next }
    !inblock { print; next }
    /^\$ / {
      print
      file = sprintf("%s/%03d", actual, ++n)
      while ((getline line < file) > 0) print line
      close(file)
    }
  ' "$page" >"$work/page"
  cp "$work/page" "$page"
  echo "examples/README.md: $n outputs written"
  exit 0
fi

failed=0
for ((i = 1; i <= n; i++)); do
  id=$(printf '%03d' "$i")
  if ! diff -u --label "examples/README.md" --label "actual output" \
       "$work/expected/$id" "$work/actual/$id" >"$work/diff"; then
    echo "--- \$ $(cat "$work/actual/$id.cmd")" >&2
    cat "$work/diff" >&2
    failed=1
  fi
done

# The README at the top shows outputs of the walk-through's commands: they
# must be the same as what those commands print here.
awk -v dir="$work/readme" '
  BEGIN { system("mkdir -p \"" dir "\"") }
  /^```console$/ { inblock = 1; next }
  /^```$/ && inblock { inblock = 0; next }
  !inblock { next }
  /^\$ / { file = sprintf("%s/%03d", dir, ++n); print substr($0, 3) > (file ".cmd"); printf "" > file; next }
  n { print >> file }
' "$src/README.md"
for shown in "$work"/readme/*.cmd; do
  [ -e "$shown" ] || break
  match=""
  for ((i = 1; i <= n; i++)); do
    id=$(printf '%03d' "$i")
    if cmp -s "$shown" "$work/actual/$id.cmd"; then match=$work/actual/$id; fi
  done
  if [ -z "$match" ]; then
    echo "README.md shows \$ $(cat "$shown"), which examples/README.md does not run" >&2
    failed=1
  elif ! diff -u --label README.md --label "actual output" "${shown%.cmd}" "$match" >&2; then
    failed=1
  fi
done

[ "$failed" -eq 0 ] && echo "examples/README.md: $n commands, output as shown; README.md agrees"
exit "$failed"
