#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time
# from our seed corpus and the dictionary. Exits non-zero when a target
# crashes, hangs, leaks or trips a sanitizer.
#
#   fuzz/smoke.sh            CI: 20 s per target, one after another
#   ZALX_FUZZ_SECONDS=900 ZALX_FUZZ_WORKERS=2 ZALX_FUZZ_PARALLEL=1 fuzz/smoke.sh
#                            the long local run of README.md: all five
#                            targets at once, two processes each
#
# ZALX_FUZZ_BUILD (default build-fuzz) is the build directory; the corpus
# each target grows is kept in $ZALX_FUZZ_BUILD/corpus/<target>, so a later
# run goes on from it. Crash inputs land in $ZALX_FUZZ_BUILD/artifacts, each
# target's log in $ZALX_FUZZ_BUILD/fuzz-<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${ZALX_FUZZ_SECONDS:-20}
workers=${ZALX_FUZZ_WORKERS:-1}
parallel=${ZALX_FUZZ_PARALLEL:-0}
build=${ZALX_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(archive archive_repaired huffman_lz fast info)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZALX_FUZZ=ON -DZALX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target zalx_fuzz_corpus \
      "${targets[@]/#/zalx_fuzz_}" >/dev/null

build=$(cd "$build" && pwd)
seeds=$build/fuzz/seeds
artifacts=$build/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zalx-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The archive targets run zalx in a private directory under TMPDIR.
export TMPDIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

seed_dir() {
  case $1 in
    archive* | info) echo "$seeds/archive" ;;
    *) echo "$seeds/$1" ;;
  esac
}

# Runs one target; its status is libFuzzer's (non-zero after any finding).
run_target() {
  local target=$1
  local corpus=$build/corpus/$target
  mkdir -p "$corpus"
  # -timeout: an input taking this long counts as a hang; the slowest
  # well-formed input here takes well under a second.
  # -malloc_limit_mb: no single allocation may come near this; the product
  # takes at most one window (history, the areas and slack: about 105 KiB)
  # or one stored-copy buffer (128 KiB) per entry.
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64
              -dict="$PWD/fuzz/zal.dict" -artifact_prefix="$artifacts/$target-"
              -print_final_stats=1)
  if [ "$workers" -gt 1 ]; then
    args+=(-fork="$workers")
  fi
  "$build/fuzz/zalx_fuzz_$target" "${args[@]}" "$corpus" "$(seed_dir "$target")" \
      >"$build/fuzz-$target.log" 2>&1
}

report() {
  local target=$1 status=$2 log=$build/fuzz-$1.log
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $target (log: $log)"
    tail -n 40 "$log"
    return 1
  fi
  echo "-- $target: $(grep -E 'DONE|cov: ' "$log" | tail -n 1)"
}

failed=0
if [ "$parallel" = 1 ]; then
  declare -A pids
  for target in "${targets[@]}"; do
    run_target "$target" &
    pids[$target]=$!
  done
  for target in "${targets[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    report "$target" "$status" || failed=1
  done
else
  for target in "${targets[@]}"; do
    echo "-- $target: ${seconds}s"
    status=0
    run_target "$target" || status=$?
    report "$target" "$status" || failed=1
  done
fi
exit "$failed"
