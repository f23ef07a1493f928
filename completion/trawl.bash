# bash completion for trawl.
#   trawl {-Options) SearchString FileSpecification {(Options)}
# Before the search string: the option words after "-". After it (or right
# away under -i, which asks for the strings at the keyboard): file names.

_trawl() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion -n : || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  # Option words stand only at the front: the first word without a dash ends
  # them. -i means that no search string follows on the command line.
  local i interactive=0 first_plain=0
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} == -* ]]; then
      [[ ${words[i]} == *[iI]* ]] && interactive=1
    else
      first_plain=$i
      break
    fi
  done

  if ((first_plain == 0)); then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "-c -i -k -l -n -p -r -s -t -?" -- "$cur")
      # A word of several letters: offer one more letter.
      if ((${#COMPREPLY[@]} == 0 && ${#cur} > 1)); then
        local letter
        for letter in c i k l n p r s t; do
          [[ ${cur:1} == *$letter* ]] || COMPREPLY+=("$cur$letter")
        done
      fi
      return
    fi
    # This word is the search string, unless -i was given.
    ((interactive)) || return
  fi

  # File names; DICT before a name is offered as a word of its own.
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  if ((first_plain > 0 || interactive)) && [[ DICT == "$cur"* && -n $cur ]]; then
    COMPREPLY+=(DICT)
  fi
  compopt -o filenames 2>/dev/null
}

complete -F _trawl trawl
