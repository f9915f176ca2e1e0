# What the zalx completion offers, word by word, in a directory that holds
# archives in every letter case, other files, a directory and a name with a
# space.
#
# usage: bash completion.bash COMPLETION_SCRIPT WORK_DIR
set -u
script=$(realpath "$1") work=$2

rm -rf "$work"
mkdir -p "$work/sub" "$work/old.d" || exit 1
cd "$work" || exit 1
touch a.zal B.ZAL c.Zal notes.txt arc.zalx zal "sp ace.zal" x.zal sub/f.zal sub/g.txt

# shellcheck source=/dev/null
. "$script" || exit 1
declare -F _zalx >/dev/null || { echo "FAIL: $script defines no _zalx"; exit 1; }

failures=0
# check EXPECTED WORD...: completes the last WORD of the command line
# "zalx WORD..." and compares the sorted offers, joined by '|'.
check() {
    local expected=$1
    shift
    COMP_WORDS=(zalx "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zalx
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: zalx $* -> '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

# First word: command letters and archives (a bare name lists the archive).
check 'B.ZAL|a.zal|c.Zal|e|l|old.d|sp ace.zal|sub|t|x|x.zal' ''
check 'T' T
check 'x|x.zal' x
check 'a.zal' a
check 'B.ZAL' B
check 'sub' su
# Second word, after a command letter in either case: archives and
# directories only, never the letters again and never other files.
check 'B.ZAL|a.zal|c.Zal|old.d|sp ace.zal|sub|x.zal' x ''
check 'B.ZAL|a.zal|c.Zal|old.d|sp ace.zal|sub|x.zal' E ''
check 'c.Zal' l c
check 'sub/f.zal' t sub/
check 'sp ace.zal' x 'sp\ a'
check 'sp ace.zal' x '"sp a'
check "sp ace.zal" x "'sp a"
# After a word that is no command letter, or after the archive: nothing.
check '' q ''
check '' xl ''
check '' x a.zal ''

# Loading the script leaves the caller's nocasematch setting alone.
shopt -u nocasematch
check 'a.zal' a
shopt -q nocasematch && { echo "FAIL: nocasematch left on"; failures=$((failures + 1)); }

if ((failures)); then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "completion offers the expected words"
