#!/bin/sh
# Builds the Debian package into a fresh directory (from mktemp, removed at
# the end) and checks its name, its control fields (Depends computed from the
# binary) and its contents.
# Exits 77 (skipped) when dpkg-deb or dpkg-shlibdeps is not installed.
#
# usage: check_deb.sh CPACK BUILD_DIR VERSION SOURCE_DIR
set -u
cpack=$1 build=$2 version=$3 source=$4

for tool in dpkg dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool not installed: Debian package check skipped"
        exit 77
    fi
done

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zalx-deb-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# A strict umask, as some users have, must not leak into the package.
umask 077
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi

arch=$(dpkg --print-architecture)
deb=$work/zalx_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
    echo "FAIL: no $deb; the package directory holds:"
    ls "$work"
    exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zalx ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
summary=$(field Description | head -n 1)
[ "$summary" = "Console unpacker for ZAL archives" ] || fail "Description: $summary"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long description"
# zalx and zalxinfo link the C library alone: dpkg-shlibdeps must have
# found it, and no C++ runtime (which would cost every start its relocations).
depends=$(field Depends)
case $depends in *"libc6 (>="*) ;; *) fail "Depends lacks libc6: '$depends'" ;; esac
case $depends in *"libstdc++"*) fail "Depends names libstdc++: '$depends'" ;; esac

# Exactly these files, owned by root, with their modes.
listing=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
expected="-rwxr-xr-x root/root ./usr/bin/zalx
-rwxr-xr-x root/root ./usr/bin/zalxinfo
-rw-r--r-- root/root ./usr/share/bash-completion/completions/zalx
-rw-r--r-- root/root ./usr/share/bash-completion/completions/zalxinfo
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

# Every directory is world-readable (dpkg creates missing ones with these
# modes).
dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }')
[ -z "$dirs" ] || fail "directories not drwxr-xr-x: $dirs"

# The compressed manual page is docs/zalx.1.
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x"
if [ -f "$work/root/usr/share/man/man1/zalx.1.gz" ]; then
    gzip -dc "$work/root/usr/share/man/man1/zalx.1.gz" | cmp -s - "$source/docs/zalx.1" ||
        fail "packaged manual page differs from docs/zalx.1"
fi
if [ -f "$work/root/usr/share/man/man1/zalxinfo.1.gz" ]; then
    gzip -dc "$work/root/usr/share/man/man1/zalxinfo.1.gz" | cmp -s - "$source/docs/zalxinfo.1" ||
        fail "packaged manual page differs from docs/zalxinfo.1"
fi
if [ -x "$work/root/usr/bin/zalxinfo" ]; then
    output=$("$work/root/usr/bin/zalxinfo" --version </dev/null 2>&1)
    [ "$output" = "zalxinfo (ZALX) $version" ] || fail "packaged zalxinfo --version: $output"
fi
if [ -x "$work/root/usr/bin/zalx" ]; then
    output=$("$work/root/usr/bin/zalx" </dev/null 2>&1)
    case $output in
        *"unpack program V1.00"*) ;;
        *) fail "packaged zalx prints no banner: $output" ;;
    esac
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "$(basename "$deb") is complete"
