#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time
# from our seed corpus and the dictionary. Exits non-zero when a target
# crashes, hangs, leaks or trips a sanitizer.
#
#   fuzz/smoke.sh                      CI: 20 s per target, one after another
#   ZALX_FUZZ_SECONDS=900 ZALX_FUZZ_WORKERS=3 fuzz/smoke.sh    a long local run
#
# ZALX_FUZZ_BUILD (default build-fuzz) is the build directory; the corpus
# each target grows is kept in $ZALX_FUZZ_BUILD/corpus/<target>, so a later
# run goes on from it. Crash inputs land in $ZALX_FUZZ_BUILD/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${ZALX_FUZZ_SECONDS:-20}
workers=${ZALX_FUZZ_WORKERS:-1}
build=${ZALX_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZALX_FUZZ=ON -DZALX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target zalx_fuzz_corpus zalx_fuzz_archive \
      zalx_fuzz_archive_repaired zalx_fuzz_huffman_lz zalx_fuzz_fast >/dev/null

build=$(cd "$build" && pwd)
seeds=$build/fuzz/seeds
artifacts=$build/artifacts
scratch=$build/fuzz-tmp
mkdir -p "$artifacts"
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
# The archive targets run zalx in a private directory under TMPDIR.
export TMPDIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# target name, seed corpus
targets=(
  "archive archive"
  "archive_repaired archive"
  "huffman_lz huffman_lz"
  "fast fast"
)

failed=0
for entry in "${targets[@]}"; do
  read -r target corpus_name <<<"$entry"
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/fuzz-$target.log
  echo "-- $target: ${seconds}s, $workers worker(s)"
  # -timeout: an input taking this long counts as a hang; the slowest
  # well-formed input here takes well under a second.
  # -malloc_limit_mb: no single allocation may come near this; the product
  # takes at most a 26624-byte window per entry.
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64
        -dict="$PWD/fuzz/zal.dict" -artifact_prefix="$artifacts/$target-" -print_final_stats=1)
  if [ "$workers" -gt 1 ]; then
    args+=(-fork="$workers" -ignore_crashes=0)
  fi
  if ! "$build/fuzz/zalx_fuzz_$target" "${args[@]}" "$corpus" "$seeds/$corpus_name" \
       >"$log" 2>&1; then
    echo "FAILED: $target (log: $log)"
    tail -n 40 "$log"
    failed=1
    continue
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$log" | tail -n 3 || true
done
exit "$failed"
