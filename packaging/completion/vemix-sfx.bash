# bash completion for sfxbuild and sfxrun. The options, which of them take a
# value, and the code pages are read from the tools' own --help, so that the
# completion follows the installed tools.

# Prints "NAME VALUE" for each option in `$1 --help` (VALUE empty for a switch).
_vemix_sfx_options()
{
    "$1" --help 2>/dev/null | sed -n -E \
        -e 's/^ {2,6}(-[[:alnum:]]), (--[[:alnum:]-]+)( ([^ ]+))?.*/\1 \4\n\2 \4/p' \
        -e 's/^ {2,6}(--[[:alnum:]-]+)( ([^ ]+))?.*/\1 \3/p'
}

# The code pages `sfxbuild --help` lists ("code pages: 1250, ..., utf-8").
_vemix_sfx_code_pages()
{
    local tool=sfxbuild
    [[ $1 == */sfxbuild ]] && tool=$1
    "$tool" --help 2>/dev/null | sed -n 's/^code pages: //p' | tr -d ','
}

_vemix_sfx()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi
    local tool=${words[0]} command=build
    [[ ${COMP_WORDS[0]} == */* ]] && tool=${COMP_WORDS[0]}
    [[ ${tool##*/} == sfxrun ]] && command=run
    if [[ $command == build ]]; then
        local i
        for ((i = 1; i < cword; i++)); do
            case ${words[i]} in inspect | layout) command=${words[i]} ;; esac
        done
    fi

    local options valued=() line name value
    options=$(_vemix_sfx_options "$tool")
    while read -r name value; do
        [[ -n $value ]] && valued+=("$name")
    done <<<"$options"

    # The value of the option before the cursor.
    local wanted=""
    for name in "${valued[@]}"; do
        [[ $prev == "$name" ]] && wanted=$name
    done
    if [[ -n $wanted ]]; then
        case $command:$wanted in
            build:--codepage | inspect:--codepage)
                mapfile -t COMPREPLY < <(compgen -W "$(_vemix_sfx_code_pages "$tool")" -- "$cur") ;;
            run:--codepage)
                mapfile -t COMPREPLY < <(compgen -W "$(_vemix_sfx_code_pages sfxbuild | tr ' ' '\n' | grep -E '^[0-9]+$')" -- "$cur") ;;
            build:--level) mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur") ;;
            build:--stub) mapfile -t COMPREPLY < <(compgen -W "win32 win64" -- "$cur"; compgen -f -- "$cur") ;;
            build:--icon) mapfile -t COMPREPLY < <(compgen -f -X '!*.[iI][cC][oO]' -- "$cur"; compgen -d -- "$cur") ;;
            build:-o | build:--output | build:--info-file) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
            *) COMPREPLY=() ;;
        esac
        return
    fi

    if [[ $cur == -* ]]; then
        local names
        names=$(cut -d' ' -f1 <<<"$options")
        [[ $command == inspect ]] && names="--codepage"
        [[ $command == layout ]] && names=""
        mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
        return
    fi
    case $command in
        build)
            # The input (a folder, a ZIP file or a program), or the commands as first word.
            mapfile -t COMPREPLY < <( ((cword == 1)) && compgen -W "inspect layout" -- "$cur"
                compgen -d -- "$cur"; compgen -f -X '!*.[zZ][iI][pP]' -- "$cur"; compgen -f -X '!*.[eE][xX][eE]' -- "$cur")
            ;;
        inspect) mapfile -t COMPREPLY < <(compgen -f -X '!*.[zZ][iI][pP]' -- "$cur"; compgen -f -X '!*.[eE][xX][eE]' -- "$cur"; compgen -d -- "$cur") ;;
        run) mapfile -t COMPREPLY < <(compgen -f -X '!*.[eE][xX][eE]' -- "$cur"; compgen -d -- "$cur") ;;
        *) COMPREPLY=() ;;
    esac
}
complete -F _vemix_sfx -o filenames sfxbuild sfxrun
