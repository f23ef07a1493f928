#!/usr/bin/env bash
# Runs the bash completions of trawl and zvx on command lines typed so far,
# in a folder of known files, and compares what they offer.
#   tests/e2e/completion_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir logs notes
touch notes.txt ORDERS ORDERS.dict -- -x

source "$src/completion/trawl.bash"
source "$src/completion/zvx.bash"
compopt() { :; }  # only callable while bash itself completes

failed=0
# expect "WORDS TYPED" "OFFERED, sorted"; the last word is the one completed.
expect() {
  local -a typed
  read -r -a typed <<<"$1"
  [[ $1 == *" " ]] && typed+=("")
  COMP_WORDS=("${typed[@]}")
  COMP_CWORD=$((${#typed[@]} - 1))
  COMPREPLY=()
  "_${typed[0]}" || true  # a completion may end with a false test
  local offered
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  offered=${offered% }
  if [ "$offered" != "$2" ]; then
    echo "'$1': offered '$offered', expected '$2'" >&2
    failed=1
  fi
}

# trawl: option words first; nothing for the search string; then files.
expect "trawl -" "-? -c -i -k -l -n -p -r -s -t"
expect "trawl -ck" "-cki -ckl -ckn -ckp -ckr -cks -ckt"
expect "trawl hel" ""
expect "trawl -c hello n" "notes notes.txt"
expect "trawl hello -" "-x"
expect "trawl hello O" "ORDERS ORDERS.dict"
expect "trawl hello D" "DICT"
expect "trawl -i l" "logs"
expect "trawl -ci " "-x ORDERS ORDERS.dict logs notes notes.txt"

# zvx: the subcommand, its options before NAME, then files (folders for DIR).
expect "zvx " "--help check create delete export import keys read stat write"
expect "zvx c" "check create"
expect "zvx create -" "--dict --modulo"
expect "zvx create --modulo " ""
expect "zvx read --raw -" "--dict --raw"
expect "zvx keys O" "ORDERS ORDERS.dict"
expect "zvx import ORDERS " "logs notes"
expect "zvx write ORDERS K1 -" "-x"
expect "zvx write -- -" "-x"
expect "zvx frob " ""

[ "$failed" -eq 0 ] && echo "completions: as expected"
exit "$failed"
