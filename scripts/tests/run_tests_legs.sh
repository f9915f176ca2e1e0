#!/usr/bin/env bash
# Checks how scripts/run-tests.sh picks, runs and skips its legs, without
# running a real one: each case copies the script into a fresh tree beside
# fake leg scripts and fake tools (on a PATH of their own, with CI set or
# not as the case says), changes one thing, and compares the exit status,
# the legs that ran, in order, and a line of the output.
#
#   run_tests_legs.sh PATH/TO/run-tests.sh
set -u
script=${1:?usage: run_tests_legs.sh PATH/TO/run-tests.sh}
top=$(mktemp -d "${TMPDIR:-/tmp}/zalx-run-tests.XXXXXX")
trap 'rm -rf "$top"' EXIT
tools=(cmake ctest clang++ s390x-linux-gnu-g++ qemu-s390x-static i686-linux-gnu-g++ qemu-i386-static)

# A leg script that writes its name to $RAN and ends with `status`.
fake_leg() {
  local path=$1 name=$2 status=${3:-0}
  printf '#!/bin/sh\necho "%s" >>"$RAN"\nexit %s\n' "$name" "$status" >"$path"
  chmod +x "$path"
}

make_tree() {
  local dir=$1 tool real
  mkdir -p "$dir/scripts" "$dir/fuzz" "$dir/packaging/tests" "$dir/bin"
  cp "$script" "$dir/scripts/run-tests.sh"
  fake_leg "$dir/scripts/sanitize.sh" sanitize
  fake_leg "$dir/scripts/cross-test.sh" 'cross $1'
  fake_leg "$dir/fuzz/smoke.sh" fuzz
  fake_leg "$dir/packaging/tests/check_debian.sh" debian
  # The release leg is the one that runs ctest; the other tools only have
  # to be there.
  for tool in "${tools[@]}"; do printf '#!/bin/sh\n' >"$dir/bin/$tool"; chmod +x "$dir/bin/$tool"; done
  fake_leg "$dir/bin/ctest" release
  for real in bash dirname nproc; do ln -s "$(command -v "$real")" "$dir/bin/$real"; done
}

# name | CI | change | legs named | status | legs run | a line of the output
cases=$(cat <<'TABLE'
all legs by default||||0|release sanitize fuzz cross s390x cross i686 debian|
named legs, in the order given|||debian release|0|debian release|
an unknown leg fails before any runs|| |release bogus|2||unknown leg 'bogus'
a script not executable is skipped||noexec scripts/sanitize.sh||0|release fuzz cross s390x cross i686 debian|== sanitize: skipped: scripts/sanitize.sh is not executable
a script not executable fails in CI|true|noexec scripts/sanitize.sh||1|release|leg sanitize skipped in CI (CI=true): scripts/sanitize.sh is not executable
a missing script fails in CI|true|rm scripts/cross-test.sh|cross|1||leg cross skipped in CI (CI=true): scripts/cross-test.sh is missing
a missing fuzz script is skipped||rm fuzz/smoke.sh|fuzz debian|0|debian|== fuzz: skipped: fuzz/smoke.sh is missing
a missing tool skips its part of a leg||rm bin/qemu-i386-static|cross|0|cross s390x|== cross i686: skipped: qemu-i386-static not installed
a missing tool fails in CI|true|rm bin/clang++|fuzz debian|1||leg fuzz skipped in CI (CI=true): clang++ not installed
both tools of a part are named||rm bin/s390x-linux-gnu-g++ bin/qemu-s390x-static|cross|0|cross i686|== cross s390x: skipped: s390x-linux-gnu-g++ qemu-s390x-static not installed
the skips are listed at the end||noexec scripts/sanitize.sh|sanitize release|0|release|   sanitize: scripts/sanitize.sh is not executable
the Debian check's 77 is a skip||exit77 packaging/tests/check_debian.sh|debian|0|debian|== debian: skipped
the Debian check's 77 fails in CI|true|exit77 packaging/tests/check_debian.sh|debian|1|debian|leg debian skipped in CI
a failing leg ends the run with its status||exit3 scripts/sanitize.sh||3|release sanitize|
a failing Debian check ends the run||exit3 packaging/tests/check_debian.sh|debian cross|3|debian|
TABLE
)

failures=0
number=0
while IFS='|' read -r name ci change named want_status want_ran want_line; do
  number=$((number + 1))
  dir=$top/case$number
  make_tree "$dir"
  read -r verb paths <<<"$change"
  case $verb in
    "") ;;
    noexec) (cd "$dir" && chmod -x $paths) ;;
    rm) (cd "$dir" && rm $paths) ;;
    exit77 | exit3)
      fake_leg "$dir/$paths" "$(sed -n 's/^echo "\(.*\)".*/\1/p' "$dir/$paths")" "${verb#exit}" ;;
    *) echo "unknown change '$change'" >&2; exit 2 ;;
  esac
  : >"$dir/ran"
  status=0
  # shellcheck disable=SC2086 # the legs named are words
  env -i PATH="$dir/bin" HOME="$dir" RAN="$dir/ran" ${ci:+CI=$ci} \
    "$dir/bin/bash" "$dir/scripts/run-tests.sh" $named >"$dir/output" 2>&1 || status=$?
  ran=$(tr '\n' ' ' <"$dir/ran")
  ran=${ran% }
  problem=""
  [ "$status" = "$want_status" ] || problem="status $status, not $want_status"
  [ "$ran" = "$want_ran" ] || problem="$problem; ran '$ran', not '$want_ran'"
  if [ -n "$want_line" ] && ! grep -qF -- "$want_line" "$dir/output"; then
    problem="$problem; no line with '$want_line'"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $name: ${problem#; }"
    sed 's/^/    /' "$dir/output"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done <<<"$cases"
[ "$failures" -eq 0 ]
