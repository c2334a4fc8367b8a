# SPDX-License-Identifier: MIT
# Bash completion for namewick, namewick-cli and their subcommands. Install as
# /usr/share/bash-completion/completions/namewick, or source it from ~/.bashrc.

_namewick() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            check | registry | update-registries) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --list | --registries | --bootstrap | --cacert | --output)
            _filedir
            return ;;
        --format)
            COMPREPLY=($(compgen -W 'text csv json' -- "$cur"))
            return ;;
        --method)
            COMPREPLY=($(compgen -W 'auto rdap whois' -- "$cur"))
            return ;;
        --prefix | --suffix | --jobs | --per-server | --timeout | --shard | --url)
            return ;;
    esac

    local options
    case $command in
        check)
            options='--list --prefix --suffix --format --output --jobs --per-server --timeout
                     --method --registries --bootstrap --cacert --shard --progress
                     --no-progress --help' ;;
        registry) options='--all --registries --bootstrap --help' ;;
        update-registries) options='--url --cacert --help' ;;
        *)
            local top='check registry update-registries --batch --help'
            # namewick-cli has the subcommands alone.
            [[ ${words[0]##*/} == namewick-cli ]] && top=${top/ --batch/}
            COMPREPLY=($(compgen -W "$top" -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
} && complete -F _namewick namewick namewick-cli
