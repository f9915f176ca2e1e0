#!/usr/bin/env bash
# Builds and runs every test, leg by leg:
#
#   scripts/run-tests.sh [release|sanitize|fuzz|cross|debian]...
#
#   release   the release suite (unit, end-to-end, install), g++
#   sanitize  the same suite under AddressSanitizer and
#             UndefinedBehaviorSanitizer (scripts/sanitize.sh), with clang++
#             when installed
#   fuzz      a short smoke run of each fuzz target (fuzz/smoke.sh, clang++)
#   cross     the unit and end-to-end tests cross-built for s390x
#             (big-endian) and i686 (32-bit), run under qemu-user
#             (scripts/cross-test.sh)
#   debian    the Debian package built twice from clean clones and checked
#             (packaging/tests/check_debian.sh)
#
# With no leg named, all of them, in this order; the named ones run in the
# order given. Every build turns warnings into errors (ZALX_WERROR). Any
# failure, warning or sanitizer report fails.
#
# A leg whose script is missing or not executable, or whose tools are not
# installed, is skipped with a line saying why, and the run goes on; in CI
# (CI=true) a skip fails the run at once, naming the leg. .ci/run installs
# every tool.
#
# Every leg configures with -DZALX_TESTS=ON and runs ctest with
# --no-tests=error: without GoogleTest configuring fails and names
# libgtest-dev, and a build that holds no test fails instead of passing.
# Every temporary path comes from mktemp, and every build directory is this
# tree's own, so two runs from two clones at once do not meet.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
all_legs=(release sanitize fuzz cross debian)

legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=("${all_legs[@]}")
for leg in "${legs[@]}"; do
  known=false
  for name in "${all_legs[@]}"; do [ "$leg" != "$name" ] || known=true; done
  if [ "$known" != true ]; then
    echo "run-tests.sh: unknown leg '$leg' (legs: ${all_legs[*]})" >&2
    exit 2
  fi
done

leg_start=$SECONDS
leg_done() { echo "== $1: $((SECONDS - leg_start)) s"; leg_start=$SECONDS; }

skipped=()
# Reports a leg (or part of one) that cannot run; fatal in CI.
skip() {
  echo "== $1: skipped: $2"
  if [ "${CI:-}" = true ]; then
    echo "run-tests.sh: leg $1 skipped in CI (CI=true): $2" >&2
    exit 1
  fi
  skipped+=("$1: $2")
}

# Whether a leg's script can run; skips the leg when not.
runnable() {
  local leg=$1 script=$2
  if [ ! -e "$script" ]; then
    skip "$leg" "$script is missing"
  elif [ ! -x "$script" ]; then
    skip "$leg" "$script is not executable"
  else
    return 0
  fi
  return 1
}

# Whether every tool is installed; skips the leg, naming the missing ones.
installed() {
  local leg=$1 tool missing=()
  shift
  for tool in "$@"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  skip "$leg" "${missing[*]} not installed (.ci/run installs them)"
  return 1
}

release_leg() {
  echo "== release build and tests"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZALX_WERROR=ON -DZALX_TESTS=ON >/dev/null
  cmake --build build -j"$jobs"
  ctest --test-dir build -j"$jobs" --output-on-failure --no-tests=error
  leg_done release
}

sanitize_leg() {
  runnable sanitize scripts/sanitize.sh || return 0
  echo "== sanitizer build and tests"
  if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null; then
    CXX=clang++ scripts/sanitize.sh
  else
    scripts/sanitize.sh
  fi
  leg_done sanitize
}

fuzz_leg() {
  runnable fuzz fuzz/smoke.sh && installed fuzz clang++ || return 0
  echo "== fuzz smoke runs"
  fuzz/smoke.sh
  leg_done fuzz
}

cross_leg() {
  runnable cross scripts/cross-test.sh || return 0
  local arch
  for arch in s390x i686; do
    case $arch in
      s390x) installed "cross $arch" s390x-linux-gnu-g++ qemu-s390x-static || continue ;;
      i686) installed "cross $arch" i686-linux-gnu-g++ qemu-i386-static || continue ;;
    esac
    echo "== cross build and tests: $arch"
    scripts/cross-test.sh "$arch"
    leg_done "cross $arch"
  done
}

debian_leg() {
  runnable debian packaging/tests/check_debian.sh || return 0
  echo "== Debian package"
  # Two clean builds, lintian, and the package's own test (debian/tests/unpack)
  # run on the package unpacked into a temporary root. 77: the Debian build
  # tools or a git checkout are missing, which the script names.
  local status=0
  packaging/tests/check_debian.sh || status=$?
  if [ "$status" -eq 77 ]; then
    skip debian "packaging/tests/check_debian.sh found its tools missing (above)"
    return 0
  fi
  [ "$status" -eq 0 ] || exit "$status"
  leg_done debian
}

for leg in "${legs[@]}"; do
  "${leg}_leg"
done

if [ ${#skipped[@]} -gt 0 ]; then
  echo "== skipped:"
  printf '   %s\n' "${skipped[@]}"
fi
