# SPDX-License-Identifier: MIT
# Bash completion for namewick, namewick-cli and their subcommands. Installed as
# share/bash-completion/completions/namewick, which the bash-completion package loads by
# itself; without that package, source this file from ~/.bashrc. It works either way.

_namewick() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            check | explain | registry | update-registries | history | changes | watch | mcp | serve) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --list | --registries | --bootstrap | --cacert | --output | --token-file)
            if declare -F _filedir >/dev/null; then
                _filedir
            else
                local IFS=$'\n'
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return ;;
        --format)
            case $command in
                changes) COMPREPLY=($(compgen -W 'text json ics' -- "$cur")) ;;
                history) COMPREPLY=($(compgen -W 'text csv json ics' -- "$cur")) ;;
                registry) COMPREPLY=($(compgen -W 'tsv markdown' -- "$cur")) ;;
                *) COMPREPLY=($(compgen -W 'text csv json grid' -- "$cur")) ;;
            esac
            return ;;
        --stage)
            COMPREPLY=($(compgen -W 'registered expired redemption pending-delete released reserved' -- "$cur"))
            return ;;
        --method)
            COMPREPLY=($(compgen -W 'auto rdap whois' -- "$cur"))
            return ;;
        --order)
            COMPREPLY=($(compgen -W 'input decided' -- "$cur"))
            return ;;
        --only)
            COMPREPLY=($(compgen -W 'available on-hold reserved unknown' -- "$cur"))
            return ;;
        --tld)
            COMPREPLY=($(compgen -W 'popular tech europe ccTLDs all com net org io' -- "$cur"))
            return ;;
        --prefix | --suffix | --jobs | --per-server | --timeout | --retries | --dns-server | --dns-rate | --shard | --url | --pattern | \
            --min-length | --max-length | --store | --skip-checked-within | --since | \
            --expiring | --releasing-within | --due | --on-change | --listen | --max-candidates | --allow-origin)
            return ;;
        --notify)
            COMPREPLY=($(compgen -W 'desktop mail: https:// text+https:// none' -- "$cur"))
            return ;;
    esac

    local options
    case $command in
        check)
            options='--list --pattern --prefix --suffix --tld --min-length --max-length
                     --format --output --only --vary --dry-run --quiet --yes --jobs --per-server
                     --timeout --retries --order --no-dns --dns-server --dns-rate --method --registries --bootstrap --cacert --shard --progress
                     --no-progress --store --skip-checked-within --retry-unknown --since --share-budget --help' ;;
        explain)
            options='--method --timeout --no-dns --cacert --registries --bootstrap --store --help' ;;
        history) options='--store --format --help' ;;
        changes) options='--store --since --expiring --releasing-within --stage --format --help' ;;
        watch)
            options='--store --notify --due --on-change --timeout --share-budget --registries --bootstrap --cacert --help'
            if [[ $cur != -* ]] && ((i + 1 == cword)); then
                COMPREPLY=($(compgen -W 'add remove list run' -- "$cur"))
                return
            fi ;;
        registry) options='--all --format --sets --registries --bootstrap --help' ;;
        mcp)
            options='--registries --bootstrap --store --max-candidates --per-server --timeout
                     --method --cacert --no-dns --help' ;;
        serve)
            options='--listen --token-file --allow-origin --registries --bootstrap --store
                     --max-candidates --per-server --timeout --method --cacert --no-dns --help' ;;
        update-registries) options='--url --cacert --help' ;;
        *)
            local top='check explain registry update-registries history changes watch mcp serve help --batch --automatic --version --help'
            # namewick-cli has the subcommands alone.
            [[ ${words[0]##*/} == namewick-cli ]] && top=${top/ --batch --automatic/}
            COMPREPLY=($(compgen -W "$top" -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
} && complete -F _namewick namewick namewick-cli
