#!/usr/bin/env bash
# Builds and runs every test: the release suite (unit, end-to-end, install),
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, a
# short smoke run of each fuzz target, the unit and end-to-end tests
# cross-built for s390x (big-endian) and i686 (32-bit), run under qemu-user,
# and the Debian package built twice from clean clones and checked.
# Every build turns warnings into errors (ZALX_WERROR): g++ for the release
# and cross builds, clang++ (when installed) for the sanitizer build. Any
# failure, warning or sanitizer report fails.
#
# Every leg configures with -DZALX_TESTS=ON and runs ctest with
# --no-tests=error: without GoogleTest configuring fails and names
# libgtest-dev, and a build that holds no test fails instead of passing.
# Every temporary path comes from mktemp, and every build directory is this
# tree's own, so two runs from two clones at once do not meet.
#
# The cross legs need g++-s390x-linux-gnu, g++-i686-linux-gnu and
# qemu-user-static; without them they are skipped with a notice, except in
# CI (CI=true), where they must run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

leg_start=$SECONDS
leg_done() { echo "== $1: $((SECONDS - leg_start)) s"; leg_start=$SECONDS; }

echo "== release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZALX_WERROR=ON -DZALX_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --no-tests=error
leg_done "release"

if [ -x scripts/sanitize.sh ]; then
  echo "== sanitizer build and tests"
  if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null; then
    CXX=clang++ scripts/sanitize.sh
  else
    scripts/sanitize.sh
  fi
  leg_done "sanitizer"
fi

if [ -x fuzz/smoke.sh ] && command -v clang++ >/dev/null; then
  echo "== fuzz smoke runs"
  fuzz/smoke.sh
  leg_done "fuzz"
fi

for arch in s390x i686; do
  echo "== cross build and tests: $arch"
  case $arch in
    s390x) tools=(s390x-linux-gnu-g++ qemu-s390x-static) ;;
    i686) tools=(i686-linux-gnu-g++ qemu-i386-static) ;;
  esac
  missing=()
  for tool in "${tools[@]}"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
  if [ ${#missing[@]} -gt 0 ] && [ "${CI:-}" != true ]; then
    echo "skipped: ${missing[*]} not installed (.ci/run installs them)"
    continue
  fi
  scripts/cross-test.sh "$arch"
  leg_done "cross $arch"
done

echo "== Debian package"
# Two clean builds, lintian, and the package's own test (debian/tests/unpack)
# run on the package unpacked into a temporary root. Skipped (77) only where
# the Debian build tools are not installed.
status=0
sh packaging/tests/check_debian.sh || status=$?
if [ "$status" -eq 77 ] && [ "${CI:-}" = true ]; then exit 1; fi
[ "$status" -eq 0 ] || [ "$status" -eq 77 ]
leg_done "Debian package"
