#!/usr/bin/env bash
# Runs the bash completions of trawl and zvx on command lines typed so far,
# in a folder of known files, and compares what they offer.
#   tests/e2e/completion_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
export PATH="$(cd "$2" && pwd):$PATH"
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
expect "trawl --" "-- --help --json --version"
expect "trawl --v" "--version"
expect "trawl -- " ""
expect "trawl -- -x n" "notes notes.txt"
expect "trawl --version hel" ""

# zvx: the subcommand, its options before NAME, then files (folders for DIR).
expect "zvx " "--help --version check compact create delete export import keys read stat version write"
expect "zvx c" "check compact create"
expect "zvx create -" "--dict --modulo"
expect "zvx create --modulo " ""
expect "zvx read --raw -" "--dict --raw"
expect "zvx keys O" "ORDERS ORDERS.dict"
expect "zvx import ORDERS " "logs notes"
expect "zvx write ORDERS K1 -" "-x"
expect "zvx write -- -" "-x"
expect "zvx frob " ""

# zvx: record keys after NAME, from the hashed file itself; the quoted
# "DICT NAME" form for a file with a dictionary.
mkdir db
cd db
zvx create CUST
for key in C1001 C1002 D1; do echo v | zvx write CUST "$key"; done
echo n | zvx write --dict CUST NAME
touch plain
expect "zvx read CUST C" "C1001 C1002"
expect "zvx read CUST " "C1001 C1002 D1"
expect "zvx delete --dict CUST " "NAME"
expect "zvx keys DI" "DICT CUST"
expect "zvx create D" ""
expect "zvx read plain " ""
# Quoted words, as bash hands them to the completion.
expect_words() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _zvx || true
  if [ "${COMPREPLY[*]}" != "$want" ]; then
    echo "'$*': offered '${COMPREPLY[*]}', expected '$want'" >&2
    failed=1
  fi
}
expect_words NAME zvx read "'DICT CUST'" ""
expect_words "DICT CUST" zvx keys "'DICT C"
# trawl: the record keys after a hashed file, or DICT and a file name.
expect "trawl hello CUST C" "C1001 C1002"
expect "trawl -c hello CUST C1001 D" "D1"
expect "trawl -i CUST " "C1001 C1002 D1"
expect "trawl hello DICT CUST " "NAME"
expect "trawl hello plain " "CUST CUST.dict plain"
expect "trawl hello C" "CUST CUST.dict"
zvx create BIG
mkdir big
for i in $(seq 1000); do : >"big/k$i"; done
zvx import BIG big
COMP_WORDS=(zvx read BIG k)
COMP_CWORD=3
COMPREPLY=()
_zvx || true
if [ "${#COMPREPLY[@]}" != 200 ]; then
  echo "'zvx read BIG k': offered ${#COMPREPLY[@]} keys, expected 200" >&2
  failed=1
fi

[ "$failed" -eq 0 ] && echo "completions: as expected"
exit "$failed"
