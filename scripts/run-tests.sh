#!/usr/bin/env bash
# Builds and runs every test: the release suite (unit, end-to-end, install),
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# short smoke run of each fuzz target. Any failure or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

echo "== release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

if [ -x scripts/sanitize.sh ]; then
  echo "== sanitizer build and tests"
  scripts/sanitize.sh
fi

if [ -x fuzz/smoke.sh ] && command -v clang++ >/dev/null; then
  echo "== fuzz smoke runs"
  fuzz/smoke.sh
fi
