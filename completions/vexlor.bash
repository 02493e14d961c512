# bash completion for vexlor                                -*- shell-script -*-
#
# Installed as share/bash-completion/completions/vexlor, where the
# bash-completion package finds it the first time a vexlor command line is
# completed; it uses that package's helpers.
#
# The command line is read the way the program reads it:
#   vexlor [function] [options] [-k phrase | -kf file] infile [outfile]
#   vexlor [function] -m [options] [-k phrase | -kf file] name...
#   vexlor [-q|-q2] -remove|-rm file...
#   vexlor -selftest [initial_size [delay_ms]]
#   vexlor -memtest | --help | -h | --version
# Decryption and the two tests (-d, -dr, -t, -T) take containers, so only .vlk
# files (and directories) are offered there.  The pass phrase after -k is
# never completed; the file after -kf is any file, and the input follows it.
# The keywords of the settings variable VEXLOR are left to the zsh
# completion: bash hands the word of an assignment before a command to no
# command's completion (nor to complete -I or -D), so there is nothing to
# hook them to.

_vexlor()
{
    local cur prev words cword
    _init_completion || return

    case ${words[1]-} in
        -selftest | -memtest | --help | -h | --version)
            ((cword == 1)) || return
            ;;
    esac

    # Where the parser would be after the words before the cursor.
    # With -m every name is an input, and none is an output.
    local state=options function= many= i
    for ((i = 1; i < cword; i++)); do
        case $state in
            options)
                case ${words[i]} in
                    -e | -d | -dr | -t | -T | -c | -cs | -C) function=${words[i]} ;;
                    -f | -q | -q2 | -a | -vc4) ;;
                    -m) many=1 ;;
                    -r | --fail-fast | --json) ;;
                    -o) state=outdir ;;
                    -k) state=phrase ;;
                    -kf) state=phrasefile ;;
                    -remove | -rm) state=remove ;;
                    *) state=output ;;
                esac
                ;;
            outdir) state=options ;;
            phrase | phrasefile) state=input ;;
            input) state=output ;;
            output) state=done ;;
        esac
    done
    [[ $many && ( $state == output || $state == done ) ]] && state=input

    case $state in
        outdir)
            _filedir -d
            return
            ;;
        phrase | done)
            return
            ;;
        remove | phrasefile)
            _filedir
            return
            ;;
        output)
            # Tests and digests write no file.
            case $function in
                -t | -T | -c | -cs | -C) return ;;
            esac
            _filedir
            return
            ;;
        options)
            if [[ $cur == -* ]]; then
                local offer='-e -d -dr -t -T -c -cs -C -f -q -q2 -a -vc4 -m -r -o --fail-fast --json -k -kf -remove -rm'
                ((cword == 1)) && offer+=' -selftest -memtest --help -h --version'
                COMPREPLY=($(compgen -W "$offer" -- "$cur"))
                return
            fi
            ;;
    esac

    # The input name.
    case $function in
        -d | -dr | -t | -T) _filedir vlk ;;
        *) _filedir ;;
    esac
} &&
    complete -F _vexlor vexlor

# ex: filetype=sh
