#!/usr/bin/env bash
# Cross-builds zalx with its unit and end-to-end tests for another Debian
# architecture and runs them under qemu-user: s390x is big-endian, i686 has
# a 32-bit long and pointer (off_t and time_t are 64-bit through the
# build's defines).
#
#   scripts/cross-test.sh s390x|i686
#
# Needs g++-<triplet> and qemu-user-static (.ci/run installs them) and
# GoogleTest's sources in /usr/src/googletest (libgtest-dev). Build
# directories: build-cross-<arch>, and build-cross-<arch>-e2e for the
# end-to-end programs.
#
# 1. The whole cross build, -Werror, with an emulator that always fails: a
#    build step that ran a target binary, or a cpack that needed one, fails
#    the leg (cpack when dpkg-dev is installed).
# 2. The unit tests, for the target, under qemu-user.
# 3. The end-to-end tests start the target's zalx under qemu-user, from
#    test programs built for this machine. Started from emulated test
#    programs, a zalx run now and then never reaches exec: qemu-user's fork
#    of a multi-threaded guest (the damage test's pool) can hang in the
#    child. The test programs do not depend on the target; zalx does.
# The packaging tests are left out: they check files that do not depend on
# the architecture, and the native leg runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: scripts/cross-test.sh s390x|i686}
case $arch in
  s390x) triplet=s390x-linux-gnu qemu=qemu-s390x-static debian_arch=s390x ;;
  i686 | i386) arch=i686 triplet=i686-linux-gnu qemu=qemu-i386-static debian_arch=i386 ;;
  *) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac
for tool in "$triplet-g++" "$qemu"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
qemu=$(command -v "$qemu")

build=build-cross-$arch
e2e=build-cross-$arch-e2e
jobs=$(nproc 2>/dev/null || echo 2)

echo "-- $arch: build, no target binary run"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DZALX_WERROR=ON -DZALX_TESTS=ON \
      -DCMAKE_CROSSCOMPILING_EMULATOR=/bin/false >/dev/null
cmake --build "$build" -j"$jobs"
if command -v dpkg-shlibdeps >/dev/null; then
  packages=$(mktemp -d "${TMPDIR:-/tmp}/zalx-cross-cpack.XXXXXX")
  trap 'rm -rf "$packages"' EXIT
  (cd "$build" && cpack -G DEB -B "$packages" >/dev/null)
  compgen -G "$packages/zalx_*_$debian_arch.deb" >/dev/null ||
    { echo "cpack made no package for $debian_arch" >&2; exit 1; }
  rm -rf "$packages"
fi

echo "-- $arch: unit tests under $qemu"
cmake -S . -B "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$qemu" >/dev/null
ctest --test-dir "$build" -j"$jobs" --output-on-failure --no-tests=error -L '^unit$'

echo "-- $arch: end-to-end tests, zalx under $qemu"
cmake -S . -B "$e2e" -DCMAKE_BUILD_TYPE=Release -DZALX_WERROR=ON -DZALX_TESTS=ON \
      -DZALX_E2E_ZALX="$PWD/$build/zalx" -DZALX_E2E_EMULATOR="$qemu" >/dev/null
cmake --build "$e2e" -j"$jobs" --target zalx_e2e_tests
ctest --test-dir "$e2e" -j"$jobs" --output-on-failure --no-tests=error -L '^e2e$'
