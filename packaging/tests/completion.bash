# What the zalx completion offers, word by word, in a directory that holds
# archives in every letter case, other files, a directory and a name with a
# space, and in one whose names differ from the typed prefix in letter case
# only.
#
# usage: bash completion.bash COMPLETION_SCRIPT
# It works in a directory from mktemp, removed at the end.
set -u
script=$(realpath "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/zalx-completion-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plain/sub" "$work/plain/old.d" "$work/case/Bin" "$work/case/sub" || exit 1
cd "$work/plain" || exit 1
touch a.zal B.ZAL c.Zal notes.txt arc.zalx zal "sp ace.zal" x.zal sub/f.zal sub/g.txt
touch ../case/BACKUP.ZAL ../case/bAcKuP2.zal ../case/b.txt ../case/Notes.ZAL \
    ../case/.Hidden.zal ../case/sub/OLD.ZAL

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

# zalx opens an archive's name ignoring letter case, so the last component
# of the prefix is matched that way.
cd ../case || exit 1
check 'BACKUP.ZAL|Bin|bAcKuP2.zal' t b
check 'BACKUP.ZAL|bAcKuP2.zal' T BACK
check 'BACKUP.ZAL|bAcKuP2.zal' x bAcKu
check 'Notes.ZAL' n
check 'Notes.ZAL' l NOTES.z
check 'sub/OLD.ZAL' e sub/o
check '.Hidden.zal' t .h
check 'sub' t S
# "." and ".." are still offered when typed.
check '..' x ..
check '' t q
cd ../plain || exit 1

# Loading the script leaves the caller's nocasematch setting alone.
shopt -u nocasematch
check 'a.zal' a
shopt -q nocasematch && { echo "FAIL: nocasematch left on"; failures=$((failures + 1)); }

if ((failures)); then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "completion offers the expected words"
