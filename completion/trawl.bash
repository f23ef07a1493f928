# bash completion for trawl.
#   trawl {-Options) SearchString FileSpecification {(Options)}
# Before the search string: the option words after "-". After it (or right
# away under -i, which asks for the strings at the keyboard): file names;
# after a hashed file, or DICT and a file name, that file's record keys
# (from zvx keys, at most 200 and for at most one second, as zvx's own
# completion does, so that a huge or slow file never holds the shell).

# The keys of hashed file $2 (with zvx option $1, "--dict" or "") that begin
# with $3, one per line, bounded in count and time.
_trawl_keys() {
  local limit=()
  command -v timeout >/dev/null && limit=(timeout 1)
  "${limit[@]}" zvx keys $1 -- "$2" 2>/dev/null |
    ZVX_PREFIX=$3 LC_ALL=C awk 'BEGIN { p = ENVIRON["ZVX_PREFIX"] }
                                index($0, p) == 1 { print; if (++n >= 200) exit }'
}

# A regular file starting with the hashed-file signature (a FIFO or device
# is never opened).
_trawl_is_hashed() {
  [[ -f $1 && -r $1 ]] && [[ $(LC_ALL=C head -c 7 -- "$1" 2>/dev/null) == ZVX__HS ]]
}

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
  # them, and so does "--", after which the search string stands whatever it
  # looks like. -i means that no search string follows on the command line;
  # a long word (--help) holds no letters.
  local i interactive=0 first_plain=0
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} == -- ]]; then
      first_plain=$((i + 1))
      break
    elif [[ ${words[i]} == --* ]]; then
      continue
    elif [[ ${words[i]} == -* ]]; then
      [[ ${words[i]} == *[iI]* ]] && interactive=1
    else
      first_plain=$i
      break
    fi
  done

  # The word right after "--": the search string, unless -i was given.
  if ((first_plain == cword && !interactive)); then
    return
  fi
  if ((first_plain == 0)); then
    if [[ $cur == --* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--help --version --json --" -- "$cur")
      return
    fi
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

  # After a hashed file, or DICT and a file name: its record keys.
  local first_file=$first_plain
  ((interactive)) || first_file=$((first_plain + 1))
  if ((first_plain > 0 && cword > first_file)); then
    local file=${words[first_file]} dict="" keys_from=$((first_file + 1))
    if [[ $file == DICT ]]; then
      dict=--dict
      file=${words[first_file + 1]}
      keys_from=$((first_file + 2))
    fi
    if ((cword >= keys_from)) && { [[ -n $dict ]] || _trawl_is_hashed "$file"; }; then
      mapfile -t COMPREPLY < <(_trawl_keys "$dict" "$file" "$cur")
      return
    fi
  fi

  # File names; DICT before a name is offered as a word of its own.
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  if ((first_plain > 0 || interactive)) && [[ DICT == "$cur"* && -n $cur ]]; then
    COMPREPLY+=(DICT)
  fi
  compopt -o filenames 2>/dev/null
}

complete -F _trawl trawl
