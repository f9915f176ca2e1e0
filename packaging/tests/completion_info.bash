# What the zalxinfo completion offers, word by word: options, formats,
# archives in every letter case and directories, and archives only after
# "--".
#
# usage: bash completion_info.bash COMPLETION_SCRIPT
# It works in a directory from mktemp, removed at the end.
set -u
script=$(realpath "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/zalxinfo-completion-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sub" || exit 1
cd "$work" || exit 1
touch -- a.zal B.ZAL c.Zal notes.txt "sp ace.zal" -t.zal sub/f.zal sub/g.txt

# shellcheck source=/dev/null
. "$script" || exit 1
declare -F _zalxinfo >/dev/null || { echo "FAIL: $script defines no _zalxinfo"; exit 1; }

failures=0
# check EXPECTED WORD...: completes the last WORD of "zalxinfo WORD..." and
# compares the sorted offers, joined by '|'.
check() {
    local expected=$1
    shift
    COMP_WORDS=(zalxinfo "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zalxinfo
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: zalxinfo $* -> '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

check '-t.zal|B.ZAL|a.zal|c.Zal|sp ace.zal|sub' ''
check 'B.ZAL' B
check 'sub/f.zal' sub/
check '--|--format=|--help|--test|--version|-f|-t' -
check '--test' --t
check '--format=' --f
check '--format=csv|--format=json' --format=
check '--format=csv' --format=c
check 'csv|json' -f ''
check 'json' --format j
# Options and archives mix; after "--" a word starting with '-' is an archive.
check '-t.zal|B.ZAL|a.zal|c.Zal|sp ace.zal|sub' -t a.zal ''
check '-t.zal' -- -t
check '' -- --he

if [ "$failures" -ne 0 ]; then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "the zalxinfo completion offers what it should"
