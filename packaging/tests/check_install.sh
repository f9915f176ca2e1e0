#!/bin/sh
# Installs the build into a fresh prefix and checks what lands there: exactly
# the two executables, their manual pages and bash completions, the
# shared-mime-info entry, the file(1) fragment and the example script, each in the place where
# Debian's man, bash-completion and shared-mime-info look, with the right
# modes, and an executable that runs. The prefix is a directory from mktemp,
# removed at the end.
#
# usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR BINDIR MANDIR DATADIR DOCDIR
set -u
cmake=$1 build=$2 source=$3 bindir=$4 mandir=$5 datadir=$6 docdir=$7

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zalx-install-test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
unset DESTDIR
if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

zalx=$prefix/$bindir/zalx
manpage=$prefix/$mandir/man1/zalx.1
completion=$prefix/$datadir/bash-completion/completions/zalx
mime=$prefix/$datadir/mime/packages/zalx.xml
magic=$prefix/$docdir/zalx.magic
example=$prefix/$docdir/examples/extract-with-dirs.sh

# Nothing else may be installed (the Debian package holds the same files).
expected=$(printf '%s\n' "./$bindir/zalx" "./$bindir/zalxinfo" "./$datadir/bash-completion/completions/zalx" \
    "./$datadir/bash-completion/completions/zalxinfo" "./$mandir/man1/zalxinfo.1" \
    "./$mandir/man1/zalx.1" "./$datadir/mime/packages/zalx.xml" "./$docdir/zalx.magic" \
    "./$docdir/examples/extract-with-dirs.sh" | LC_ALL=C sort)
found=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
    fail "installed files differ from the expected set"
    echo "expected:"; echo "$expected"
    echo "found:"; echo "$found"
fi

# The executable: runs, and without arguments prints its banner line and
# nothing else, with status 0.
if [ ! -x "$zalx" ] || [ -d "$zalx" ]; then
    fail "$zalx is not an executable file"
else
    output=$(cd "$prefix" && "$zalx" </dev/null 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "zalx without arguments exited with $status"
    case $output in
        *"unpack program V1.00"*) ;;
        *) fail "no banner with 'unpack program V1.00' in: $output" ;;
    esac
    lines=$(printf '%s\n' "$output" | wc -l)
    [ "$lines" -eq 1 ] || fail "zalx without arguments printed $lines lines"
fi

# The manual page: the source file, not executable, found by man.
if [ ! -f "$manpage" ]; then
    fail "$manpage missing"
else
    cmp -s "$manpage" "$source/docs/zalx.1" || fail "installed manual page differs from docs/zalx.1"
    [ "$(stat -c %a "$manpage")" = 644 ] || fail "manual page mode is $(stat -c %a "$manpage"), not 644"
    if command -v man >/dev/null 2>&1; then
        where=$(MANPATH=$prefix/$mandir man -w zalx 2>&1)
        [ "$where" = "$manpage" ] || fail "man -w zalx with MANPATH=$prefix/$mandir gives: $where"
    fi
fi

# The completion: the source script, not executable, and loading it makes
# bash complete zalx with it.
if [ ! -f "$completion" ]; then
    fail "$completion missing"
else
    cmp -s "$completion" "$source/packaging/zalx.bash-completion" || fail "installed completion differs from packaging/zalx.bash-completion"
    [ "$(stat -c %a "$completion")" = 644 ] || fail "completion mode is $(stat -c %a "$completion"), not 644"
    if command -v bash >/dev/null 2>&1; then
        registered=$(bash -c '. "$1" && complete -p zalx' sh "$completion" 2>&1)
        [ "$registered" = "complete -F _zalx zalx" ] || fail "sourcing the completion gives: $registered"
    fi
fi

# The file type: the sources, not executable. shared-mime-info reads every
# file of mime/packages under the data directories.
check_data() {
    if [ ! -f "$1" ]; then
        fail "$1 missing"
    else
        cmp -s "$1" "$source/$2" || fail "installed $1 differs from $2"
        [ "$(stat -c %a "$1")" = 644 ] || fail "$1 mode is $(stat -c %a "$1"), not 644"
    fi
}
check_data "$mime" packaging/zalx.xml
check_data "$magic" docs/zalx.magic

# The example: the source script, executable.
if [ ! -f "$example" ]; then
    fail "$example missing"
else
    cmp -s "$example" "$source/docs/examples/extract-with-dirs.sh" ||
        fail "installed $example differs from docs/examples/extract-with-dirs.sh"
    [ "$(stat -c %a "$example")" = 755 ] || fail "$example mode is $(stat -c %a "$example"), not 755"
fi

# zalxinfo: its manual page and completion as installed, and the program
# itself, which prints its usage with status 0 and reports a missing
# archive as a record with status 2.
check_data "$prefix/$mandir/man1/zalxinfo.1" docs/zalxinfo.1
check_data "$prefix/$datadir/bash-completion/completions/zalxinfo" packaging/zalxinfo.bash-completion
zalxinfo=$prefix/$bindir/zalxinfo
if [ ! -x "$zalxinfo" ] || [ -d "$zalxinfo" ]; then
    fail "$zalxinfo is not an executable file"
else
    output=$("$zalxinfo" --help </dev/null 2>&1) || fail "zalxinfo --help exited with $?"
    case $output in
        "Usage: zalxinfo "*) ;;
        *) fail "zalxinfo --help printed: $output" ;;
    esac
    status=0
    output=$(cd "$scratch" && "$zalxinfo" missing.zal 2>&1) || status=$?
    [ "$status" -eq 2 ] || fail "zalxinfo on a missing archive exited with $status"
    case $output in
        *'"kind":"cannot_open"'*) ;;
        *) fail "zalxinfo on a missing archive printed: $output" ;;
    esac
    if command -v man >/dev/null 2>&1; then
        where=$(MANPATH=$prefix/$mandir man -w zalxinfo 2>&1)
        [ "$where" = "$prefix/$mandir/man1/zalxinfo.1" ] || fail "man -w zalxinfo gives: $where"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "installed files are complete"
