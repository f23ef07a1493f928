# fish completion for zvx, the admin tool for Zovix hashed files.
#   zvx <command> [options] NAME [KEY] [FILE|DIR]
# Completes the command, then its options, then NAME (a file, or the quoted
# "DICT NAME" form for a file with a dictionary), the record keys of NAME
# (from zvx keys, at most 200 and for at most one second, so that a huge or
# slow file never holds the shell), folders for DIR and files for FILE.


# The words after the command that are not options, each on a line.
function __zvx_arguments
    set -l words (commandline -opc)
    set -l options_done 0
    set -l skip 0
    for word in $words[3..-1]
        if test $skip = 1
            set skip 0
        else if test $options_done = 1; or not string match -q -- '-*' $word
            printf '%s\n' $word
            set options_done 1
        else if test $word = --
            set options_done 1
        else if test $word = --modulo
            set skip 1
        end
    end
end

# True when the word being completed is argument number $argv[1] (1: NAME)
# of one of the commands $argv[2..].
function __zvx_at_argument
    set -l words (commandline -opc)
    contains -- "$words[2]" $argv[2..-1]; or return 1
    set -l given (count (__zvx_arguments))
    test (math $given + 1) = $argv[1]
end

# Options still possible: the current word starts with "-" and no NAME yet.
function __zvx_at_option
    set -l words (commandline -opc)
    test (count $words) -ge 2; and not contains -- -- $words[3..-1]
    and test (count (__zvx_arguments)) = 0
end

# The word being completed, without the quote that opens it.
function __zvx_token
    string trim -l -c "'\"" -- (commandline -ct)
end

# "DICT NAME" for each NAME beginning with the current word that has NAME.dict.
function __zvx_dict_names
    set -l token (__zvx_token)
    set -l rest ''
    if string match -q -- 'DICT *' $token
        set rest (string sub -s 6 -- $token)
    else if not string match -q -- "$token*" 'DICT '
        return
    end
    for file in "$rest"*
        test -f "$file.dict"; and printf 'DICT %s\n' $file
    end
end

# The keys of NAME that begin with the current word, bounded in count and time.
function __zvx_keys
    set -l words (commandline -opc)
    set -l name (__zvx_arguments)[1]
    set -l dict
    contains -- --dict $words; and set dict --dict
    set -l limit
    command -q timeout; and set limit timeout 1
    set -l prefix (__zvx_token)
    $limit zvx keys $dict -- $name 2>/dev/null |
        ZVX_PREFIX=$prefix LC_ALL=C awk 'BEGIN { p = ENVIRON["ZVX_PREFIX"] }
                      index($0, p) == 1 { print; if (++n >= 200) exit }'
end

complete -c zvx -f
complete -c zvx -n __fish_use_subcommand -a create -d 'create NAME and NAME.dict, both empty'
complete -c zvx -n __fish_use_subcommand -a write -d 'store a record from FILE or standard input'
complete -c zvx -n __fish_use_subcommand -a read -d 'print a record'
complete -c zvx -n __fish_use_subcommand -a delete -d 'remove a record'
complete -c zvx -n __fish_use_subcommand -a keys -d 'print every key, one per line'
complete -c zvx -n __fish_use_subcommand -a import -d 'store every regular file of DIR as a record'
complete -c zvx -n __fish_use_subcommand -a export -d 'write every record as a file of DIR'
complete -c zvx -n __fish_use_subcommand -a compact -d 'rewrite the file to its smallest form'
complete -c zvx -n __fish_use_subcommand -a stat -d 'sizes, counts and load'
complete -c zvx -n __fish_use_subcommand -a check -d 'verify the whole file'
complete -c zvx -n __fish_use_subcommand -a version -d 'print the version'
complete -c zvx -n __fish_use_subcommand -l help -d 'show the commands'
complete -c zvx -n __fish_use_subcommand -l version -d 'print the version'

# Options, before NAME.
complete -c zvx -n "__fish_seen_subcommand_from create write read delete keys import export compact stat check; and __zvx_at_option" -l dict -d 'the dictionary NAME.dict'
complete -c zvx -n "__fish_seen_subcommand_from create write read delete keys import export compact stat check; and __zvx_at_option" -l help -d 'show the usage'
complete -c zvx -n "__fish_seen_subcommand_from write read; and __zvx_at_option" -l raw -d 'bytes as they are'
complete -c zvx -n "__fish_seen_subcommand_from create; and __zvx_at_option" -l modulo -x -d 'groups the file starts with'

# NAME; KEY; DIR; FILE.
complete -c zvx -n "__zvx_at_argument 1 create write read delete keys import export compact stat check; and not string match -q -- '-*' (commandline -ct)" -F
complete -c zvx -n "__zvx_at_argument 1 write read delete keys import export stat check" -a "(__zvx_dict_names)"
complete -c zvx -n "__zvx_at_argument 2 write read delete" -a "(__zvx_keys)"
complete -c zvx -n "__zvx_at_argument 2 import export" -a "(__fish_complete_directories)"
complete -c zvx -n "__zvx_at_argument 3 write" -F
