#!/usr/bin/env bash
# Runs the zsh and fish completions of zvx and trawl on command lines typed so far,
# in a folder of real hashed files made with the zvx of the build, and
# compares what they offer. A shell that is not installed is passed over
# (status 77 when neither is).
#   tests/completion/shells_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
export PATH="$(cd "$2" && pwd):$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir logs
touch notes.txt
zvx create CUST
for key in C1001 C1002 D1; do echo v | zvx write CUST "$key"; done
echo n | zvx write --dict CUST NAME
zvx create BIG
mkdir big
for i in $(seq 1000); do : >"big/k$i"; done
zvx import BIG big
rm -r big

# What a shell offers for WORDS, sorted, on one line; "\ " read as " ".
offers() {
  local shell=$1 typed=$2
  case $shell in
    zsh) zsh "$src/tests/completion/zsh_capture.zsh" "$src/completion" "$typed" ;;
    fish) fish -c "source $src/completion/zvx.fish; source $src/completion/trawl.fish; complete -C \"\$argv[1]\"" "$typed" | cut -f1 ;;
  esac | sed 's/\\ / /g' | LC_ALL=C sort -u | tr '\n' '|'
}

failed=0
shells=0
for shell in zsh fish; do
  command -v "$shell" >/dev/null || { echo "$shell: not installed, passed over"; continue; }
  shells=$((shells + 1))
  # expect "WORDS TYPED" "OFFERED|..." (sorted, each followed by "|")
  expect() {
    local got
    got=$(timeout 60 bash -c "$(declare -f offers); src='$src'; offers $shell \"\$1\"" _ "$1")
    if [ "$got" != "$2" ]; then
      echo "$shell '$1': offered '$got', expected '$2'" >&2
      failed=1
    fi
  }
  expect "zvx c" "check|compact|create|"
  expect "zvx create -" "--dict|--help|--modulo|"
  expect "zvx read --raw -" "--dict|--help|--raw|"
  expect "zvx read CUST C" "C1001|C1002|"
  expect "zvx read CUST " "C1001|C1002|D1|"
  expect "zvx delete --dict CUST " "NAME|"
  expect "zvx keys DI" "DICT BIG|DICT CUST|"
  expect "zvx read 'DICT C" "DICT CUST|"
  expect "zvx read 'DICT CUST' " "NAME|"
  expect "zvx read notes.txt " ""
  expect "zvx frob " ""
  expect "trawl -" "-c|-i|-k|-l|-n|-p|-r|-s|-t|"
  expect "trawl hel" ""
  expect "trawl hello no" "notes.txt|"
  expect "trawl hello CUST C" "C1001|C1002|"
  expect "trawl -c hello CUST C1001 D" "D1|"
  expect "trawl -i CUST " "C1001|C1002|D1|"
  expect "trawl hello DICT CUST " "NAME|"
  # Long words are no letters, and "--" ends the option words: the word
  # after it is the search string, whatever it begins with.
  expect "trawl --" "--|--help|--json|--version|"
  expect "trawl --json -c hello no" "notes.txt|"
  expect "trawl -- -x CUST C" "C1001|C1002|"
  expect "trawl -- -x -" ""
  expect "trawl --json hello CUST C" "C1001|C1002|"
  # A file of 1,000 keys offers 200 of them.
  count=$(timeout 60 bash -c "$(declare -f offers); src='$src'; offers $shell 'zvx read BIG k'" |
    tr '|' '\n' | grep -c '^k')
  if [ "$count" != 200 ]; then
    echo "$shell: 'zvx read BIG k' offered $count keys, expected 200" >&2
    failed=1
  fi
done

((shells > 0)) || exit 77
[ "$failed" -eq 0 ] && echo "completions: as expected"
exit "$failed"
