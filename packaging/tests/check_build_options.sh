#!/bin/sh
# Checks what ZALX_TESTS does, in fresh build directories (from mktemp,
# removed at the end) of the source tree; GoogleTest is hidden from the
# configure step where a check needs it missing
# (-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON):
# - AUTO (the default) without GoogleTest: configuring succeeds with the
#   notice that names libgtest-dev, `cmake --build` builds zalx alone, the
#   README's first command (`--target demo`) still packs, lists, tests and
#   extracts the sample, and `ctest --no-tests=error` fails, as every leg of
#   the test command runs it;
# - OFF: `cmake --build` builds zalx alone, as with GoogleTest installed;
# - ON without GoogleTest: configuring fails and names libgtest-dev.
# "zalx alone" means what ships: the two executables (zalx and zalxinfo) and
# the libraries they are linked from; the writer, the sample archive and
# every test-only library are left out.
#
# usage: check_build_options.sh CMAKE SOURCE_DIR CXX
set -u
cmake=$1 source=$2 cxx=$3
ctest=$(dirname "$cmake")/ctest
[ -x "$ctest" ] || ctest=ctest

work=$(mktemp -d "${TMPDIR:-/tmp}/zalx-build-options.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# configure NAME OPTION...: configures $work/NAME; output in $work/NAME.log.
configure() {
    name=$1
    shift
    "$cmake" -S "$source" -B "$work/$name" -DCMAKE_CXX_COMPILER="$cxx" -DZALX_WERROR=ON "$@" \
        >"$work/$name.log" 2>&1
}

# build NAME [TARGET]: builds $work/NAME; output appended to $work/NAME.log.
build() {
    name=$1
    shift
    "$cmake" --build "$work/$name" -j4 ${1:+--target "$1"} >>"$work/$name.log" 2>&1 || {
        cat "$work/$name.log"
        fail "building $name ${1:-}"
        return 1
    }
}

# built NAME: the executables, libraries and archives in $work/NAME, outside
# CMake's own directories.
built() {
    (cd "$work/$1" && find . -type f \( -name '*.a' -o -name '*.so' -o -name '*.zal' -o -perm -u+x \) \
        ! -path '*/CMakeFiles/*' ! -name '*.sh' | LC_ALL=C sort | tr '\n' ' ')
}
ships="./libzalx_core.a ./libzalx_exit.a ./libzalxinfo_records.a ./zalx ./zalxinfo "

# AUTO, GoogleTest missing.
if configure auto -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
    grep -q 'GoogleTest not found: tests left out (install libgtest-dev, or -DZALX_TESTS=OFF)' \
        "$work/auto.log" || { cat "$work/auto.log"; fail "AUTO without GoogleTest: no notice"; }
    if build auto; then
        [ "$(built auto)" = "$ships" ] || fail "AUTO without GoogleTest builds: $(built auto)"
    fi
    if build auto demo; then
        [ "$(grep -c 'CRC OK$' "$work/auto.log")" -eq 4 ] ||
            { cat "$work/auto.log"; fail "demo: not four 'CRC OK' lines (t and x of two entries)"; }
    fi
    if "$ctest" --test-dir "$work/auto" --no-tests=error >"$work/ctest.log" 2>&1; then
        cat "$work/ctest.log"
        fail "ctest --no-tests=error passes in a build without tests"
    fi
else
    cat "$work/auto.log"
    fail "AUTO without GoogleTest: configuring failed"
fi

# OFF.
if configure off -DZALX_TESTS=OFF; then
    if build off; then
        [ "$(built off)" = "$ships" ] || fail "OFF builds: $(built off)"
    fi
else
    cat "$work/off.log"
    fail "OFF: configuring failed"
fi

# ON, GoogleTest missing.
if configure on -DZALX_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
    fail "ON without GoogleTest: configuring succeeded"
elif ! grep -q 'GoogleTest not found.*install libgtest-dev' "$work/on.log"; then
    cat "$work/on.log"
    fail "ON without GoogleTest: the failure names no libgtest-dev"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "ZALX_TESTS=AUTO, OFF and ON build and fail as they should"
