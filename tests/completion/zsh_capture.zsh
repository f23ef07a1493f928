#!/usr/bin/env zsh
# Types WORDS and a TAB into an interactive zsh on a pseudo-terminal, with
# the completion functions of FPATH_DIR loaded, and prints every candidate
# that completion adds, one per line.
#   zsh_capture.zsh FPATH_DIR WORDS
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PROMPT=''; RPROMPT=''; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
# Every candidate given to compadd is printed instead of being listed.
zpty -w z 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  typeset -a __hits
  builtin compadd -A __hits "$@"
  local h; for h in $__hits; do print -r -- "<CAND>$h"; done
}'
zpty -w z "zstyle ':completion:*' menu no"
zpty -w z "print '<READY>'"
local line
while zpty -r z line; do [[ $line == *'<READY>'* && $line != *print* ]] && break; done
zpty -w -n z "$2"$'\t'
zpty -w z $'\C-a\C-k print "<DONE>"'
while zpty -r z line; do
  [[ $line == *'<DONE>'* && $line != *print* ]] && break
  [[ $line == *'<CAND>'* ]] && print -r -- "${${line#*<CAND>}%%$'\r'*}"
done
zpty -d z
