#!/usr/bin/env bash
# The decode benchmark, in one command. Builds zalx and zalpack (Release)
# unless given, collects a corpus from this machine's files, packs it with
# our own writer and with gzip -6, times zalx against the gzip-format
# decoders found here and prints a table. See bench/README.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

usage() {
  cat <<'EOF'
usage: bench/run.sh [--install-tools] [--size MIB] [--runs N] [--zalx PATH]
                    [--zalpack PATH] [--build-dir DIR] [--work DIR] [--json FILE]
                    [--cpu N] [--small-files N] [--baseline PATH | --baseline-rev REV]

  --install-tools  install what is missing with apt-get: pigz, libdeflate-tools
                   (libdeflate-gunzip), isal (igzip), hyperfine, gzip, time,
                   strace, tar, python3, cmake, g++
  --size MIB       corpus size, half text and half binary (default 64)
  --runs N         timed runs of each command, interleaved (default 5)
  --zalx PATH      time this zalx instead of building one
  --zalpack PATH   pack with this zalpack instead of building one
  --build-dir DIR  where the Release build goes (default build-bench in the source tree)
  --work DIR       corpus and archives (default: a new directory from mktemp, kept)
  --json FILE      also write every figure as JSON
  --cpu N          the one core the timed commands run on (default: the last one)
  --small-files N  files in the small-files rows (default 10000; 0 leaves them out)
  --baseline PATH  also time this zalx in the same interleaved rounds (before and after)
  --baseline-rev REV
                   build the baseline from this git revision of the source tree
                   (Release, in a temporary worktree removed afterwards)
EOF
}

install_tools=0
zalx=""
zalpack=""
build="$root/build-bench"
baseline=""
baseline_rev=""
pass=()
while [ $# -gt 0 ]; do
  case "$1" in
    --install-tools) install_tools=1 ;;
    --zalx) zalx=${2:?--zalx needs a path}; shift ;;
    --zalpack) zalpack=${2:?--zalpack needs a path}; shift ;;
    --build-dir) build=${2:?--build-dir needs a directory}; shift ;;
    --baseline) baseline=${2:?--baseline needs a path}; shift ;;
    --baseline-rev) baseline_rev=${2:?--baseline-rev needs a revision}; shift ;;
    --size|--runs|--work|--json|--cpu|--small-files) pass+=("$1" "${2:?$1 needs a value}"); shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "bench: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

if [ "$install_tools" = 1 ]; then
  need=()
  command -v pigz >/dev/null || need+=(pigz)
  command -v libdeflate-gunzip >/dev/null || need+=(libdeflate-tools)
  command -v igzip >/dev/null || need+=(isal)
  command -v hyperfine >/dev/null || need+=(hyperfine)
  command -v gzip >/dev/null || need+=(gzip)
  [ -x /usr/bin/time ] || need+=(time)
  command -v strace >/dev/null || need+=(strace)
  command -v tar >/dev/null || need+=(tar)
  command -v python3 >/dev/null || need+=(python3)
  if [ -z "$zalx" ] || [ -z "$zalpack" ]; then
    command -v cmake >/dev/null || need+=(cmake)
    command -v g++ >/dev/null || need+=(g++)
  fi
  if [ ${#need[@]} -gt 0 ]; then
    echo "bench: installing ${need[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
  fi
fi

if [ -z "$zalx" ] || [ -z "$zalpack" ]; then
  targets=()
  [ -n "$zalx" ] || targets+=(zalx)
  [ -n "$zalpack" ] || targets+=(zalpack)
  echo "bench: building ${targets[*]} (Release) in $build" >&2
  mkdir -p "$build"
  log="$build/bench-build.log"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZALX_TESTS=OFF &&
         cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "bench: the build failed; the whole log is in $log" >&2
    exit 1
  fi
  [ -n "$zalx" ] || { zalx="$build/zalx"; pass+=(--built-from "$root"); }
  [ -n "$zalpack" ] || zalpack="$build/tests/support/zalpack"
fi

if [ -n "$baseline" ] && [ -n "$baseline_rev" ]; then
  echo "bench: give --baseline or --baseline-rev, not both" >&2
  exit 2
fi
if [ -n "$baseline_rev" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zalx-bench-baseline.XXXXXX")
  cleanup() {
    git -C "$root" worktree remove --force "$scratch/src" >/dev/null 2>&1 || true
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  echo "bench: building the baseline zalx from $baseline_rev in $scratch" >&2
  log="$scratch/build.log"
  if ! { git -C "$root" worktree add --detach "$scratch/src" "$baseline_rev" &&
         cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DZALX_TESTS=OFF &&
         cmake --build "$scratch/build" -j "$(nproc)" --target zalx; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "bench: the baseline build failed" >&2
    exit 1
  fi
  baseline="$scratch/build/zalx"
fi
if [ -n "$baseline" ]; then
  pass+=(--baseline "$baseline")
fi

# Not exec: the baseline's worktree is removed when the benchmark ends.
python3 "$here/decode_bench.py" --zalx "$zalx" --zalpack "$zalpack" "${pass[@]}"
