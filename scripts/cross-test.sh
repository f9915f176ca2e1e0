#!/usr/bin/env bash
# Cross-builds zalx with its unit and end-to-end tests for another Debian
# architecture and runs them under qemu-user: s390x is big-endian, i686 has
# a 32-bit long, pointer and (without the build's defines) off_t and time_t.
#
#   scripts/cross-test.sh s390x|i686
#
# Needs g++-<triplet> and qemu-user-static (.ci/run installs them) and
# GoogleTest's sources in /usr/src/googletest (libgtest-dev). The build
# directory is build-cross-<arch>.
#
# The build runs first with an emulator that always fails, so a build step
# that ran a target binary, or a cpack that needed one, fails the leg; then
# the tests run through the real one: the unit and end-to-end tests (ctest
# labels unit and e2e). The packaging tests are left out: they check files
# that do not depend on the architecture, and the native leg has them.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: scripts/cross-test.sh s390x|i686}
case $arch in
  s390x) triplet=s390x-linux-gnu qemu=qemu-s390x-static ;;
  i686 | i386) arch=i686 triplet=i686-linux-gnu qemu=qemu-i386-static ;;
  *) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac
for tool in "$triplet-g++" "$qemu"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

build=build-cross-$arch
jobs=$(nproc 2>/dev/null || echo 2)
toolchain=cmake/toolchain-$arch.cmake

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DZALX_WERROR=ON -DCMAKE_CROSSCOMPILING_EMULATOR=/bin/false >/dev/null
cmake --build "$build" -j"$jobs"
package=$build/cpack-check
rm -rf "$package"
(cd "$build" && cpack -G DEB -B "$PWD/cpack-check" >/dev/null)
compgen -G "$package/zalx_*.deb" >/dev/null || { echo "cpack made no package" >&2; exit 1; }
rm -rf "$package"

cmake -S . -B "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v "$qemu")" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure -L '^(unit|e2e)$'
