#!/usr/bin/env bash
# zalxinfo's speed against zalx, in three rows, printed; nothing is compared
# with a limit for the exit status, which says only whether every command
# ran and read what it should.
#
#   bench/zalxinfo.sh [--runs N] [--size MIB] [--build-dir DIR] [--work DIR]
#                     [--bin DIR] [--cpu N]
#
# 1. zalxinfo (JSON Lines) against `zalx l` on one archive of 200,000 small
#    stored entries, written by this script (zalpack takes its files on the
#    command line, which 200,000 names overflow).
# 2. `zalxinfo --test` against `zalx t` on the corpus of bench/run.sh's
#    kind (text from /usr/include, ELF files from /usr/lib, half each),
#    packed by zalpack with method 1 and with method 4.
# 3. One `zalxinfo --test` over 1,000 small archives (a copy each of one
#    archive of a few small files, method 1) against 1,000 runs of `zalx t`
#    from a shell loop.
# Every command's output goes to /dev/null; each runs once untimed, then N
# rounds of every command, on one core. Medians of wall time.
#
# Options: --runs N (default 5), --size MIB (corpus of row 2, default 64),
# --build-dir DIR (default build-bench-info; zalx, zalxinfo and zalpack
# built Release there, the build log in bench-build.log there), --bin DIR (take zalx, zalxinfo and zalpack from DIR
# instead), --work DIR (default: a new directory from mktemp, removed at
# the end), --cpu N (default: the last core this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 size=64 build=build-bench-info bin="" work="" cpu=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --size) size=${2:?--size needs MiB}; shift ;;
    --build-dir) build=${2:?--build-dir needs a directory}; shift ;;
    --bin) bin=${2:?--bin needs a directory}; shift ;;
    --work) work=${2:?--work needs a directory}; shift ;;
    --cpu) cpu=${2:?--cpu needs a core}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/zalxinfo.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$bin" ]; then
  mkdir -p "$build"
  log=$build/bench-build.log
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZALX_TESTS=OFF >"$log" 2>&1 ||
    { cat "$log"; exit 1; }
  cmake --build "$build" -j4 --target zalx zalxinfo zalpack >>"$log" 2>&1 ||
    { cat "$log"; exit 1; }
  bin=$build
fi
bin=$(cd "$bin" && pwd)
zalpack=$bin/zalpack
[ -x "$zalpack" ] || zalpack=$bin/tests/support/zalpack
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/zalxinfo-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

exec python3 - "$bin/zalx" "$bin/zalxinfo" "$zalpack" "$work" "$runs" "$size" "$cpu" <<'PYTHON'
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

zalx, zalxinfo, zalpack, work, runs, size_mib, cpu = sys.argv[1:8]
runs = int(runs)
size = int(size_mib) << 20
cores = sorted(os.sched_getaffinity(0))
os.sched_setaffinity(0, {int(cpu) if cpu else cores[-1]})
os.chdir(work)


def run(words, shell=False):
    """Runs a command with its output to /dev/null; fails on a bad status."""
    done = subprocess.run(words, shell=shell, stdout=subprocess.DEVNULL)
    return done.returncode


def output(words):
    return subprocess.run(words, stdout=subprocess.PIPE, check=False).stdout


def timed_rows(commands):
    """commands: {label: (words, shell)}; interleaved rounds, medians."""
    times = {label: [] for label in commands}
    labels = list(commands)
    for label in labels:
        run(*commands[label])
    for r in range(runs):
        for label in labels[r % len(labels):] + labels[:r % len(labels)]:
            words, shell = commands[label]
            start = time.perf_counter()
            run(words, shell)
            times[label].append(time.perf_counter() - start)
    return {label: statistics.median(t) for label, t in times.items()}


def header_block(method, entry_type, name, csize, osize, crc, writer=6):
    name_pos = name.rfind(b"\\") + 1
    basic = struct.pack("<BBBBBBBBIIIIHHH", 30, writer, 1, 0, 0, method, entry_type, 0,
                        0x5A2D6E4F, csize, osize, crc, name_pos, 0x20, 0)
    basic += name + b"\0\0"
    return (b"\x60\xea" + struct.pack("<H", len(basic)) + basic +
            struct.pack("<I", zlib.crc32(basic)) + b"\0\0")


def many_entries(path, count):
    out = bytearray(header_block(0, 2, b"MANY.ZAL", 0x5A2D6E4F, 0, 0))
    for i in range(count):
        data = b"entry %d\n" % i
        out += header_block(0, 1, b"DIR%03d\\FILE%06d.TXT" % (i % 1000, i), len(data), len(data),
                            zlib.crc32(data))
        out += data
    out += b"\x60\xea\0\0"
    with open(path, "wb") as f:
        f.write(out)


def collect(roots, want, accept):
    """Whole files in sorted order, the last one cut, up to `want` bytes."""
    parts, have = [], 0
    for root in roots:
        for top, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(top, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    if os.path.getsize(path) > 4 << 20:
                        continue
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if not accept(data):
                    continue
                parts.append(data[:want - have])
                have += len(parts[-1])
                if have >= want:
                    return b"".join(parts)
    return b"".join(parts)


def is_text(data):
    return b"\0" not in data and not data.startswith((b"\x1f\x8b", b"BZh", b"\xfd7zXZ"))


failures = []
rows = []

# 1. 200,000 entries listed.
many_entries("many.zal", 200000)
listing = output([zalx, "l", "many.zal"])
report = output([zalxinfo, "many.zal"]).splitlines()
if b" 200000 files " not in listing:
    failures.append("zalx l many.zal does not list 200000 files")
if len(report) != 200002 or b'"entries":200000' not in report[-1]:
    failures.append("zalxinfo many.zal does not report 200000 entries")
t = timed_rows({"zalx l": ([zalx, "l", "many.zal"], False),
                "zalxinfo": ([zalxinfo, "many.zal"], False)})
rows.append(("200,000 entries: zalxinfo / zalx l", t["zalxinfo"], t["zalx l"], "<= 1.10"))

# 2. The corpus, tested, methods 1 and 4.
text = collect(["/usr/include", "/usr/share"], size // 2, is_text)
binary = collect(["/usr/lib"], size // 2, lambda d: d.startswith(b"\x7fELF"))
with open("text.dat", "wb") as f:
    f.write(text)
with open("binary.dat", "wb") as f:
    f.write(binary)
for method in ("1", "4"):
    archive = "m%s.zal" % method
    subprocess.run([zalpack, "-m", method, archive, "-t", "text.dat", "-b", "binary.dat"],
                   check=True, stdout=subprocess.DEVNULL)
    if output([zalx, "t", archive]).count(b"CRC OK") != 2:
        failures.append("zalx t %s: not two CRC OK" % archive)
    if output([zalxinfo, "--test", archive]).count(b'"result":"ok"') != 2:
        failures.append("zalxinfo --test %s: not two ok" % archive)
    t = timed_rows({"zalx t": ([zalx, "t", archive], False),
                    "zalxinfo": ([zalxinfo, "--test", archive], False)})
    rows.append(("--test, method %s (%d MiB): zalxinfo / zalx t" % (method, (len(text) + len(binary)) >> 20),
                 t["zalxinfo"], t["zalx t"], "<= 1.05"))

# 3. 1,000 small archives.
os.mkdir("small")
small = []
for top, dirs, files in os.walk("/usr/include"):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(top, name)
        if os.path.isfile(path) and 1000 <= os.path.getsize(path) <= 8000 and len(small) < 3:
            small.append(path)
    if len(small) == 3:
        break
for i, path in enumerate(small):
    shutil.copy(path, "small/f%d.txt" % i)
subprocess.run([zalpack, "-m", "1", "one.zal", "-t"] + ["f%d.txt" % i for i in range(len(small))],
               check=True, cwd="small", stdout=subprocess.DEVNULL)
for i in range(1000):
    shutil.copy("small/one.zal", "small/a%04d.zal" % i)
os.remove("small/one.zal")
loop = 'for f in small/*.zal; do "$0" t "$f" >/dev/null || exit 1; done'
one_run = '"$0" --test small/*.zal >/dev/null'
if run(["sh", "-c", loop, zalx]) != 0:
    failures.append("a zalx t of the small archives failed")
if output(["sh", "-c", '"$0" --test small/*.zal', zalxinfo]).count(b'"result":"ok"') != 3000:
    failures.append("zalxinfo --test of the small archives: not 3000 ok")
t = timed_rows({"zalx t x 1000": (["sh", "-c", loop, zalx], False),
                "zalxinfo": (["sh", "-c", one_run, zalxinfo], False)})
rows.append(("1,000 small archives: 1,000 zalx t / one zalxinfo --test", t["zalx t x 1000"],
             t["zalxinfo"], ">= 5"))

print("zalxinfo against zalx: medians of %d runs on one core, output to /dev/null" % runs)
print()
print("| row | first (s) | second (s) | ratio | target |")
print("|---|---|---|---|---|")
for label, first, second, target in rows:
    ratio = first / second
    bound = float(target.split()[1])
    met = ratio <= bound if target.startswith("<=") else ratio >= bound
    print("| %s | %.4f | %.4f | %.3f | %s (%s) |" % (label, first, second, ratio, target,
                                                    "met" if met else "not met"))
if failures:
    print()
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1)
PYTHON
