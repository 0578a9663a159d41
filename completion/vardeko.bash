# bash completion for vardeko: options and one-shot commands; --vault and
# --key-file complete file names, --clipboard its two choices. Login keys are not completed: only the unlocked
# vault knows them.

_vardeko() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    case $previous in
    --vault | --key-file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return
        ;;
    --clipboard)
        mapfile -t COMPREPLY < <(compgen -W 'terminal system' -- "$current")
        return
        ;;
    --password-fd | --other-password-fd | --clear-after | --lock-after)
        COMPREPLY=()
        return
        ;;
    esac
    # Once a command is given, what follows are its arguments: a file name
    # (or - for standard input or output) for import and export (--format
    # csv or kdbx, and --bom or --no-bom, before it for export), a file
    # name for merge, file names for git-merge and git-diff, a field
    # after the key of get, show and edit (for show also --attachment and
    # --version), a file name after the key of attach, tag: and --expired
    # for find, words after the key of gen, --sealed for create, --for for
    # unlock, the options of health and of ssh-add (after its key), nothing
    # to complete for the others.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --vault | --password-fd | --other-password-fd | --key-file | --clear-after | --clipboard | --lock-after) ((i++)) ;;
        -*) ;;
        get | show | edit)
            # After the login key, the fields every entry may have.
            COMPREPLY=()
            if ((i == COMP_CWORD - 2)); then
                local fields='username url notes group otp password'
                [[ ${COMP_WORDS[i]} == show ]] && fields+=' tags expires --fields --attachment --version'
                [[ ${COMP_WORDS[i]} == edit ]] && fields+=' tags expires'
                mapfile -t COMPREPLY < <(compgen -W "$fields" -- "$current")
            fi
            return
            ;;
        export)
            # --format and its two kinds, --bom or --no-bom, each once,
            # then the file.
            COMPREPLY=()
            local format=false mark=false
            for ((i++; i < COMP_CWORD; i++)); do
                case ${COMP_WORDS[i]} in
                --format)
                    if ((i == COMP_CWORD - 1)); then
                        mapfile -t COMPREPLY < <(compgen -W 'csv kdbx' -- "$current")
                        return
                    fi
                    format=true
                    ((i++))
                    ;;
                --bom | --no-bom) mark=true ;;
                *) return ;;
                esac
            done
            local options=(-)
            $format || options+=(--format)
            $mark || options+=(--bom --no-bom)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            if [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$current")
            elif [[ -z $current ]]; then
                COMPREPLY+=("${options[@]}")
            fi
            return
            ;;
        import)
            COMPREPLY=()
            if ((i == COMP_CWORD - 1)); then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$current")
                if [[ -z $current || $current == - ]]; then
                    COMPREPLY+=(-)
                fi
            fi
            return
            ;;
        merge)
            COMPREPLY=()
            if ((i == COMP_CWORD - 1)); then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$current")
                if [[ $current == -* ]]; then
                    COMPREPLY+=(--conflicts)
                fi
            fi
            return
            ;;
        attach)
            COMPREPLY=()
            if ((i == COMP_CWORD - 2)); then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$current")
            fi
            return
            ;;
        find)
            COMPREPLY=()
            if ((i == COMP_CWORD - 1)); then
                # A prefix is followed by the text, not a blank.
                [[ $current == -* ]] || compopt -o nospace 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -W '--expired tag: user: url: notes: group:' -- "$current")
            fi
            return
            ;;
        git-merge | git-diff)
            # git names the files: completed as any file names are.
            COMPREPLY=()
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return
            ;;
        gen)
            # In place of the login key --print, and after either, words
            # asks for a passphrase.
            COMPREPLY=()
            if ((i == COMP_CWORD - 1)) && [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W '--print' -- "$current")
            elif ((i == COMP_CWORD - 2)); then
                mapfile -t COMPREPLY < <(compgen -W 'words' -- "$current")
            fi
            return
            ;;
        create)
            COMPREPLY=()
            if ((i == COMP_CWORD - 1)); then
                mapfile -t COMPREPLY < <(compgen -W '--sealed' -- "$current")
            fi
            return
            ;;
        unlock)
            COMPREPLY=()
            if ((i == COMP_CWORD - 1)); then
                mapfile -t COMPREPLY < <(compgen -W '--for' -- "$current")
            fi
            return
            ;;
        health)
            # Its options, and a file name after --pwned.
            COMPREPLY=()
            if [[ ${COMP_WORDS[COMP_CWORD - 1]} == --pwned ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$current")
            elif [[ ${COMP_WORDS[COMP_CWORD - 1]} != --older-than ]]; then
                mapfile -t COMPREPLY < <(compgen -W '--pwned --older-than --json' -- "$current")
            fi
            return
            ;;
        ssh-add)
            # After the login key its options; an attachment's name, like the
            # key, only the unlocked vault knows. Nothing after --lifetime.
            COMPREPLY=()
            if ((i < COMP_CWORD - 1)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} != --lifetime ]]; then
                mapfile -t COMPREPLY < <(compgen -W '--lifetime --confirm --remove' -- "$current")
            fi
            return
            ;;
        *)
            COMPREPLY=()
            return
            ;;
        esac
    done
    if [[ $current == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--vault --password-fd --other-password-fd --key-file --yes --no-session --lock-after --clear-after --clipboard --help --version' -- "$current")
    else
        mapfile -t COMPREPLY < <(compgen -W 'get show edit history totp attach detach print find set gen delete rename import export merge seal unseal create unlock lock status health git-setup git-merge git-diff ssh-add' -- "$current")
    fi
}
complete -F _vardeko vardeko
