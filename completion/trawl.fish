# fish completion for trawl.
#   trawl {-Options) SearchString FileSpecification {(Options)}
# Before the search string: the option words. After it (or right away under
# -i, which asks for the strings at the keyboard): file names, and DICT;
# after a hashed file, or DICT and a file name, that file's record keys
# (from zvx keys, at most 200 and for at most one second, as zvx's own
# completion does, so that a huge or slow file never holds the shell).

# Where the word being completed stands: "options", "string", "files", or
# "keys" followed by the zvx option ("--dict" or "-") and the file name.
function __trawl_place
    set -l words (commandline -opc)[2..-1]
    set -l interactive 0
    set -l first_plain 0
    # Option words stand only at the front: the first word without a dash
    # ends them, and so does "--", after which the search string stands
    # whatever it looks like. A long word (--help) holds no letters.
    for i in (seq (count $words))
        if test "$words[$i]" = --
            set first_plain (math $i + 1)
            break
        else if string match -q -- '--*' $words[$i]
            continue
        else if string match -q -- '-*' $words[$i]
            string match -q -r -- '[iI]' $words[$i]; and set interactive 1
        else
            set first_plain $i
            break
        end
    end
    # The word right after "--": the search string, unless -i was given.
    if test $first_plain = (math (count $words) + 1) -a $interactive = 0
        echo string
        return
    end
    if test $first_plain = 0
        if string match -q -- '-*' (commandline -ct)
            echo options
        else if test $interactive = 1
            echo files
        else
            echo string
        end
        return
    end
    # The word being completed is word number `at`.
    set -l at (math (count $words) + 1)
    set -l first_file $first_plain
    test $interactive = 1; or set first_file (math $first_plain + 1)
    if test $at -gt $first_file
        set -l file $words[$first_file]
        set -l keys_from (math $first_file + 1)
        set -l dict -
        if test "$file" = DICT
            set dict --dict
            set keys_from (math $first_file + 2)
            test $at -gt $keys_from -o $at = $keys_from; and set file $words[(math $first_file + 1)]
        end
        if test $at -ge $keys_from
            if test $dict = --dict; or __trawl_is_hashed $file
                printf "%s\n" keys $dict $file
                return
            end
        end
    end
    echo files
end

# A regular file starting with the hashed-file signature (a FIFO or device
# is never opened).
function __trawl_is_hashed
    test -f "$argv[1]" -a -r "$argv[1]"; or return 1
    set -l signature (head -c 7 -- $argv[1] 2>/dev/null)
    test "$signature" = ZVX__HS
end

function __trawl_at
    test (__trawl_place)[1] = $argv[1]
end

# The keys of the file, beginning with the word being completed.
function __trawl_keys
    set -l place (__trawl_place)
    set -l dict
    test $place[2] = --dict; and set dict --dict
    set -l limit
    command -q timeout; and set limit timeout 1
    set -l prefix (string trim -l -c "'\"" -- (commandline -ct))
    $limit zvx keys $dict -- $place[3] 2>/dev/null |
        ZVX_PREFIX=$prefix LC_ALL=C awk 'BEGIN { p = ENVIRON["ZVX_PREFIX"] }
                                         index($0, p) == 1 { print; if (++n >= 200) exit }'
end

complete -c trawl -f
complete -c trawl -n '__trawl_at options' -s c -d 'case-insensitive search'
complete -c trawl -n '__trawl_at options' -s i -d 'ask for the search strings'
complete -c trawl -n '__trawl_at options' -s k -d 'search the record keys only'
complete -c trawl -n '__trawl_at options' -s l -d 'list the keys of the records found'
complete -c trawl -n '__trawl_at options' -s n -d 'no wait between pages'
complete -c trawl -n '__trawl_at options' -s p -d 'output to the printer'
complete -c trawl -n '__trawl_at options' -s s -d 'search sub-folders'
complete -c trawl -n '__trawl_at options' -s t -d 'trim redundant spaces from the strings'
complete -c trawl -n '__trawl_at options' -s r -d 'raw lines, $ keys left out'
# The long words, once the word being completed begins with two dashes.
function __trawl_long
    __trawl_at options; and string match -q -- '--*' (commandline -ct)
end
complete -c trawl -n __trawl_long -l help -d 'print the usage text'
complete -c trawl -n __trawl_long -l version -d 'print the version'
complete -c trawl -n __trawl_long -l json -d 'JSON Lines for programs'
complete -c trawl -n __trawl_long -a -- -d 'end of the option words'
complete -c trawl -n '__trawl_at files' -F
complete -c trawl -n '__trawl_at files' -a DICT -d 'the dictionary of the file that follows'
complete -c trawl -n '__trawl_at keys' -a '(__trawl_keys)'
