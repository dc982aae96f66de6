# bash completion of kro(1): subcommands, their options, and tape device
# names for DEV.

_kro_devices()
{
    local names=()
    local n
    for n in /dev/nst* /dev/st* /dev/tape/by-id/* /dev/tape/by-path/*; do
        [[ -e $n ]] && names+=("$n")
    done
    COMPREPLY+=($(compgen -W "${names[*]}" -- "$1"))
}

_kro()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local subcommands="drives status info health cartridge logs partitions partition locate metrics help"
    local global="--json --debug --help --version"
    local sub="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --debug) ((i++)) ;;
        -*) ;;
        *) sub=${words[i]}; break ;;
        esac
    done

    case $prev in
    --debug) COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur")); return ;;
    --page) COMPREPLY=($(compgen -W "0x02 0x03 0x0C 0x17 0x2E" -- "$cur")); return ;;
    -p | --partition) COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur")); return ;;
    --textfile) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac

    if [[ -z $sub ]]; then
        COMPREPLY=($(compgen -W "$subcommands $global" -- "$cur"))
        return
    fi

    local options="--json --help"
    case $sub in
    help) COMPREPLY=($(compgen -W "$subcommands" -- "$cur")); return ;;
    drives) COMPREPLY=($(compgen -W "$options" -- "$cur")); return ;;
    logs) options+=" --page --raw" ;;
    locate) options+=" --partition" ;;
    metrics) options+=" --textfile" ;;
    partition) [[ $cur != -* && $cur != /* ]] && COMPREPLY=($(compgen -W "rest" -- "$cur")) ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _kro_devices "$cur"
    fi
}

complete -F _kro kro
