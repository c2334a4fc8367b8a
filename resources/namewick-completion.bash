# SPDX-License-Identifier: MIT
# Bash completion for namewick and its subcommands. Install as
# /usr/share/bash-completion/completions/namewick, or source it from ~/.bashrc.

_namewick() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            check | registry | update-registries | history | changes | watch)
                command=${words[i]}; break ;;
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
        --prefix | --suffix | --jobs | --per-server | --timeout | --shard | --url | --store | \
        --skip-checked-within | --since | --expiring | --due | --on-change)
            return ;;
    esac

    local options
    case $command in
        check)
            options='--list --prefix --suffix --format --output --jobs --per-server --timeout
                     --method --registries --bootstrap --cacert --shard --progress
                     --no-progress --store --skip-checked-within --help' ;;
        history) options='--store --format --help' ;;
        changes) options='--store --since --expiring --format --help' ;;
        watch)
            if [[ $cur != -* ]] && ((i + 1 == cword)); then
                COMPREPLY=($(compgen -W 'add remove list run' -- "$cur"))
                return
            fi
            options='--store --due --on-change --timeout --registries --bootstrap --cacert --help' ;;
        registry) options='--registries --bootstrap --help' ;;
        update-registries) options='--url --cacert --help' ;;
        *)
            COMPREPLY=($(compgen -W 'check registry update-registries history changes watch
                                     --batch --help' -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
} && complete -F _namewick namewick
