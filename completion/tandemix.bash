# SPDX-License-Identifier: MIT
# Bash completion for `fli` and `tandemix`. The commands and their options are
# read from the program's own help, so they always match the program that
# runs; the names offered for each position are the files of its kind (and
# every file where none is of that kind), folders always.

# Adds to COMPREPLY the folders and the files whose extension matches the
# extended pattern $2 (e.g. 'fli|flc'; empty: any file) that start with $1.
_tandemix_names()
{
    local cur=$1 kinds=$2 name found=0
    local IFS=$'\n'
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name ]]; then
            COMPREPLY+=("$name")
        elif [[ -z $kinds || ${name,,} =~ \.($kinds)$ ]]; then
            COMPREPLY+=("$name")
            found=1
        fi
    done
    if [[ $found == 0 && -n $kinds ]]; then
        for name in $(compgen -f -- "$cur"); do
            [[ -d $name ]] || COMPREPLY+=("$name")
        done
    fi
}

_tandemix_folders()
{
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$1")
}

# The options of a help text, each as "--name" or "--name N" (takes a value).
_tandemix_options()
{
    grep -oE -- '--[a-z][a-z-]*( [A-Z]+\b)?' | sort -u
}

# Whether option $2 takes a value, by the options $1. The word is matched as
# text, never as a pattern.
_tandemix_takes_value()
{
    local line
    while IFS= read -r line; do
        [[ $line == "$2 "* ]] && return 0
    done <<<"$1"
    return 1
}

# The number of names (not options, not option values) before word $1.
_tandemix_position()
{
    local options=$1 upto=$2 i word count=0 after_dashes=0
    for ((i = 2; i < upto; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $after_dashes == 0 && $word == -- ]]; then
            after_dashes=1
        elif [[ $after_dashes == 0 && $word == -* ]]; then
            if _tandemix_takes_value "$options" "$word"; then
                ((i++))
            fi
        else
            ((count++))
        fi
    done
    echo "$count"
}

_fli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} program=${COMP_WORDS[0]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        local commands
        commands=$("$program" --help 2>/dev/null | sed -nE 's/^  fli ([a-z]+).*/\1/p')
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands help" -- "$cur")
        fi
        return
    fi
    local command=${COMP_WORDS[1]}
    if [[ $command == help ]]; then
        ((COMP_CWORD == 2)) || return
        mapfile -t COMPREPLY < <(compgen -W "$("$program" --help 2>/dev/null |
            sed -nE 's/^  fli ([a-z]+).*/\1/p')" -- "$cur")
        return
    fi
    local options
    options=$("$program" "$command" --help 2>/dev/null | _tandemix_options)
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    if ((COMP_CWORD > 2)) && _tandemix_takes_value "$options" "$previous"; then
        return # an option's value: nothing to offer
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(cut -d' ' -f1 <<<"$options" | sort -u) --help --version" -- "$cur")
        return
    fi
    local position
    position=$(_tandemix_position "$options" "$COMP_CWORD")
    local animations='fli|flc|flh|flx|cel'
    local pictures='png|apng|gif|jpe?g|bmp|mp4|m4v|mkv|webm|avi|mov|mpe?g|ogv|fli|flc'
    local outputs='mp4|webm|mkv|gif|png|apng|wav'
    case $command in
    info | check) _tandemix_names "$cur" "$animations" ;;
    frames)
        if ((position == 0)); then
            _tandemix_names "$cur" "$animations"
        elif ((position == 1)); then
            _tandemix_folders "$cur"
        fi
        ;;
    make)
        if ((position == 0)); then
            _tandemix_names "$cur" 'fli|flc'
        else
            _tandemix_names "$cur" "$pictures"
        fi
        ;;
    render)
        if ((position == 0)); then
            _tandemix_names "$cur" "$animations"
        elif ((position == 1)); then
            _tandemix_names "$cur" "voc|$outputs"
        elif ((position == 2)); then
            _tandemix_names "$cur" "$outputs"
        fi
        ;;
    play)
        if ((position == 0)); then
            _tandemix_names "$cur" "$animations"
        elif ((position == 1)); then
            _tandemix_names "$cur" 'voc|wav'
        fi
        ;;
    clean) _tandemix_folders "$cur" ;;
    *) _tandemix_names "$cur" "" ;;
    esac
}

_tandemix()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help -h --version" -- "$cur")
            return
        fi
        _tandemix_names "$cur" 'fli'
    elif ((COMP_CWORD == 2)) && [[ ${COMP_WORDS[1]} != -* ]]; then
        _tandemix_names "$cur" 'voc'
    fi
}

complete -o filenames -F _fli fli
complete -o filenames -F _tandemix tandemix
