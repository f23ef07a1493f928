# bash completion for zvx, the admin tool for Zovix hashed files.
#   zvx <subcommand> [options] NAME [KEY] [FILE|DIR]
# Completes the subcommand, then its options after "-", then NAME (a file,
# or the quoted "DICT NAME" form for a file with a dictionary), the record
# keys of NAME (from zvx keys, at most 200 and for at most one second, so
# that a huge or slow file never holds the shell), folders for DIR and files
# for FILE.

# The word without the quotes around it.
_zvx_dequote() {
  local word=$1
  word=${word#[\'\"]}
  word=${word%[\'\"]}
  printf '%s' "$word"
}

# The keys of hashed file $2 (with option $1, "--dict" or "") that begin
# with $3, one per line, bounded in count and time.
_zvx_keys() {
  local limit=()
  command -v timeout >/dev/null && limit=(timeout 1)
  "${limit[@]}" zvx keys $1 -- "$2" 2>/dev/null |
    ZVX_PREFIX=$3 LC_ALL=C awk 'BEGIN { p = ENVIRON["ZVX_PREFIX"] }
                  index($0, p) == 1 { print; if (++n >= 200) exit }'
}

# "DICT NAME" for each NAME beginning as $1 does that has NAME.dict.
_zvx_dict_names() {
  local rest="" file
  if [[ $1 == "DICT "* ]]; then
    rest=${1#DICT }
  elif [[ "DICT " != "$1"* ]]; then
    return
  fi
  while IFS= read -r file; do
    [[ -f $file.dict ]] && printf 'DICT %s\n' "$file"
  done < <(compgen -f -- "$rest")
}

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

  local commands="create write read delete keys import export compact stat check version"
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi

  local command=${words[1]} options=""
  case $command in
    create) options="--modulo --dict" ;;
    write | read) options="--raw --dict" ;;
    delete | keys | import | export | compact | stat | check) options="--dict" ;;
    *) return ;;
  esac

  # The value of --modulo is a number: nothing to offer.
  [[ $prev == --modulo ]] && return

  # Options stand before NAME; "--" ends them.
  local i positional=0 options_done=0 name="" dict=""
  for ((i = 2; i < cword; i++)); do
    if ((options_done)) || [[ ${words[i]} != -* ]]; then
      ((positional == 0)) && name=$(_zvx_dequote "${words[i]}")
      positional=$((positional + 1))
      options_done=1
    elif [[ ${words[i]} == -- ]]; then
      options_done=1
    elif [[ ${words[i]} == --dict ]]; then
      dict=--dict
    elif [[ ${words[i]} == --modulo ]]; then
      i=$((i + 1))
    fi
  done

  if [[ $cur == -* ]] && ((!options_done)); then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  local word
  word=$(_zvx_dequote "$cur")
  case $command:$positional in
    *:0)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      [[ $command != create ]] && mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(_zvx_dict_names "$word")
      ;;
    write:1 | read:1 | delete:1)
      mapfile -t COMPREPLY < <(_zvx_keys "$dict" "$name" "$word")
      ;;
    import:* | export:*)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    write:2)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
  esac
  compopt -o filenames 2>/dev/null
}

complete -F _zvx zvx
