# bash completion for zvx, the admin tool for Zovix hashed files.
#   zvx <subcommand> [options] NAME [KEY] [FILE|DIR]
# Completes the subcommand, then its options after "-", then file names.

_zvx() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local commands="create write read delete keys import export stat check"
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help" -- "$cur")
    return
  fi

  local command=${words[1]} options=""
  case $command in
    create) options="--modulo --dict" ;;
    write | read) options="--raw --dict" ;;
    delete | keys | import | export | stat | check) options="--dict" ;;
    *) return ;;
  esac

  # The value of --modulo is a number: nothing to offer.
  [[ $prev == --modulo ]] && return

  # Options stand before NAME; "--" ends them.
  local i positional=0 options_done=0
  for ((i = 2; i < cword; i++)); do
    if ((options_done)) || [[ ${words[i]} != -* ]]; then
      positional=$((positional + 1))
      options_done=1
    elif [[ ${words[i]} == -- ]]; then
      options_done=1
    elif [[ ${words[i]} == --modulo ]]; then
      i=$((i + 1))
    fi
  done

  if [[ $cur == -* ]] && ((!options_done)); then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  # NAME, a FILE or a DIR: paths; DIR for import and export after NAME.
  if [[ $command == import || $command == export ]] && ((positional >= 1)); then
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  compopt -o filenames 2>/dev/null
}

complete -F _zvx zvx
