#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (-DZALX_SANITIZE=ON, -fno-sanitize-recover=all)
# in its own build directory and runs it. Any sanitizer report fails the
# run, also one from a zalx process whose exit status a test expected to be
# 1: reports end the process with their own status, and AddressSanitizer's
# are also collected as files. Warnings are errors (ZALX_WERROR).
#
#   scripts/sanitize.sh            g++ (or $CXX), build-sanitize
#   ZALX_SANITIZE_BUILD=dir CXX=clang++ scripts/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZALX_SANITIZE_BUILD:-build-sanitize}
jobs=$(nproc 2>/dev/null || echo 2)
compiler=()
[ -n "${CXX:-}" ] && compiler=(-DCMAKE_CXX_COMPILER="$CXX")

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZALX_SANITIZE=ON -DZALX_WERROR=ON \
      -DZALX_TESTS=ON "${compiler[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# exitcode 86: no test expects it, so a report can never pass for a fatal
# ending. log_path: AddressSanitizer reports of processes whose output a
# test swallows still show up here (UndefinedBehaviorSanitizer keeps
# writing to stderr).
common="exitcode=86:log_path=$reports/report:print_stacktrace=1"
export ASAN_OPTIONS="$common:detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1"
export UBSAN_OPTIONS="$common:halt_on_error=1"

# The packaging tests (label packaging) check files, fields, build options
# and tooling that the release run checks already; an instrumented binary
# adds nothing to them.
status=0
ctest --test-dir "$build" -j"$jobs" --output-on-failure --no-tests=error -LE '^packaging$' \
  || status=$?

if compgen -G "$reports/report*" >/dev/null; then
  echo "== sanitizer reports"
  cat "$reports"/report*
  status=1
fi
exit "$status"
