#!/bin/sh
# Builds the Debian package from debian/ twice, each time from a fresh clone
# of the committed tree (so nothing of a working build leaks in), and checks
# what a Debian maintainer would: lintian reports no error and no warning,
# the binary carries every hardening flag that dpkg-buildflags gives, the
# package holds the expected files, the two builds are the same byte for
# byte, and the package's own test, debian/tests/unpack, passes on the
# package unpacked into a directory of its own (dpkg-deb -x; nothing is
# installed), with an empty standard error as autopkgtest requires. Info and
# pedantic tags are printed, not failed.
# Exits 77 (skipped) when dpkg-buildpackage, dh or lintian is not installed.
#
# usage: check_debian.sh [SOURCE_DIR]
# It works in a directory from mktemp (kept when a check fails, removed
# otherwise). It takes about a minute on 15 cores; uncommitted changes are
# not seen.
set -u
source=$(realpath "${1:-$(dirname "$0")/../..}")

for tool in dpkg-buildpackage dh lintian git; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not installed: Debian source package check skipped"
        exit 77
    fi
done
if ! git -C "$source" rev-parse --verify -q HEAD >/dev/null; then
    echo "$source is not a git checkout: Debian source package check skipped"
    exit 77
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zalx-check-debian.XXXXXX") || exit 1

# dpkg-buildpackage writes its results next to the source tree, so each
# clone sits in a directory of its own. The two builds run side by side.
build() {
    mkdir -p "$work/$1" &&
        git clone -q "$source" "$work/$1/zalx" &&
        (cd "$work/$1/zalx" && dpkg-buildpackage -us -uc -b) >"$work/$1/build.log" 2>&1
}
build a &
pid_a=$!
build b &
pid_b=$!
for side in a b; do
    if [ "$side" = a ]; then wait "$pid_a"; else wait "$pid_b"; fi || {
        tail -n 40 "$work/$side/build.log"
        echo "FAIL: dpkg-buildpackage in $work/$side/zalx (log: $work/$side/build.log)"
        exit 1
    }
done

changes=$(ls "$work"/a/*.changes)
version=$(cd "$work/a/zalx" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb=$work/a/zalx_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $deb"; ls "$work/a"; exit 1; }

# lintian: every tag it can show; errors and warnings fail.
tags=$(lintian --pedantic --display-info --display-experimental --show-overrides \
    --tag-display-limit 0 "$changes" 2>"$work/lintian.err")
if [ -n "$tags" ]; then
    echo "lintian on $(basename "$changes"):"
    echo "$tags"
fi
if printf '%s\n' "$tags" | grep -q '^[EWO]: '; then
    fail "lintian reports errors, warnings or overridden tags"
fi
if grep -v 'running with root privileges' "$work/lintian.err" | grep -q .; then
    cat "$work/lintian.err"
    fail "lintian itself failed"
fi

# Control fields that the Debian conventions ask for.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[ "$(field Multi-Arch)" = foreign ] || fail "Multi-Arch: $(field Multi-Arch)"

# The files: what the CMake install rules put there, plus the copyright,
# changelog and README that debhelper adds (a native version, without a
# Debian revision, has no separate Debian changelog).
case $version in
    *-*) changelog=changelog.Debian.gz ;;
    *) changelog=changelog.gz ;;
esac
listing=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
expected="-rwxr-xr-x root/root ./usr/bin/zalx
-rwxr-xr-x root/root ./usr/bin/zalxinfo
-rw-r--r-- root/root ./usr/share/bash-completion/completions/zalx
-rw-r--r-- root/root ./usr/share/bash-completion/completions/zalxinfo
-rw-r--r-- root/root ./usr/share/doc/zalx/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/zalx/$changelog
-rw-r--r-- root/root ./usr/share/doc/zalx/copyright
-rwxr-xr-x root/root ./usr/share/doc/zalx/examples/extract-with-dirs.sh
-rw-r--r-- root/root ./usr/share/doc/zalx/zalx.magic
-rw-r--r-- root/root ./usr/share/man/man1/zalx.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/zalxinfo.1.gz
-rw-r--r-- root/root ./usr/share/mime/packages/zalx.xml"
if [ "$listing" != "$expected" ]; then
    fail "package contents differ"
    echo "expected:"; echo "$expected"
    echo "found:"; echo "$listing"
fi

# Hardening: the flags reached the compiler and the linker, for both
# programs.
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x"
for program in zalx zalxinfo; do
    binary=$work/root/usr/bin/$program
    if command -v hardening-check >/dev/null 2>&1; then
        report=$(hardening-check "$binary")
        for check in "Position Independent Executable" "Stack protected" \
            "Fortify Source functions" "Read-only relocations" "Immediate binding"; do
            printf '%s\n' "$report" | grep -q "^ $check: yes" ||
                fail "hardening-check $program: $(printf '%s\n' "$report" | grep "$check")"
        done
    else
        # Without devscripts: read the ELF file itself.
        readelf -d "$binary" | grep -q 'FLAGS_1.*NOW.*PIE' || fail "$program: not linked -z now as a PIE"
        readelf -l "$binary" | grep -q GNU_RELRO || fail "$program: no RELRO segment"
        readelf -s --wide "$binary" | grep -q '__stack_chk_fail' || fail "$program: no stack protector"
        readelf -s --wide "$binary" | grep -q '__[a-z]*_chk@' || fail "$program: no fortified calls"
    fi
done

# The package's own test, run as autopkgtest runs it (from the source tree,
# with a scratch directory of its own), on the unpacked package.
mkdir "$work/autopkgtest-tmp"
if ! (cd "$work/a/zalx" && ZALX_PACKAGE_ROOT=$work/root AUTOPKGTEST_TMP=$work/autopkgtest-tmp \
    sh debian/tests/unpack) >"$work/unpack.log" 2>"$work/unpack.err"; then
    tail -n 40 "$work/unpack.log"
    cat "$work/unpack.err"
    fail "debian/tests/unpack on the unpacked package (log: $work/unpack.log)"
elif [ -s "$work/unpack.err" ]; then
    cat "$work/unpack.err"
    fail "debian/tests/unpack wrote to standard error"
fi

# Two clean builds, the same bytes.
for a in "$work"/a/*.deb; do
    b=$work/b/$(basename "$a")
    cmp "$a" "$b" || fail "$(basename "$a") differs between two clean builds"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the builds are kept in $work"
    exit 1
fi
# The two build trees take a few hundred MiB.
rm -rf "$work"
echo "$(basename "$deb") builds from a clean clone, is lintian-clean, hardened and reproducible," \
    "and passes its own test"
