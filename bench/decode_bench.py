#!/usr/bin/env python3
"""Decode benchmark for zalx: corpus, archives, timings and the table.

bench/run.sh builds the binaries and calls this; it can also be run by hand:

    python3 bench/decode_bench.py --zalx BUILD/zalx --zalpack BUILD/tests/support/zalpack

It prints figures only. Nothing here compares a time against a limit to
decide success: the exit status says whether every command ran and decoded
correctly, never whether it was fast.

Standard library only.
"""

import argparse
import atexit
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

MIB = 1 << 20

# The corpus: real files of this machine, walked in sorted order and taken
# whole until a part's quota is filled; the last file is cut at the quota.
# Files larger than MAX_FILE are passed over so that no single file fills a
# part. Each root has a share of its part; what a root cannot fill passes to
# the next one.
MAX_FILE = 4 * MIB
TEXT_ROOTS = [("/usr/include", 0.5), ("/usr/share", 0.5)]
BINARY_ROOTS = [("/usr/lib", 1.0)]
SPARE_TEXT_ROOTS = ["/usr/lib", "/etc"]
SPARE_BINARY_ROOTS = ["/usr/libexec", "/usr/bin", "/usr/sbin"]

# Smaller corpora for the scaling rows are drawn from the full one in
# evenly spaced chunks of this size, so that every size has the same mix.
CHUNK = 64 * 1024
# Larger ones repeat the full archive's entries (the same bytes decoded again
# and again), up to 2 GiB; they are removed when the run ends.
REPEATED_SIZES = [256 * MIB, 2048 * MIB]
# The start-up comparison: a 1 KiB archive against a 1 KiB gzip file, timed
# by hyperfine without a shell over this many runs.
START_UP_BYTES = 1024
START_UP_RUNS = 300

# The small-files rows: this many files of SMALL_MIN to SMALL_MAX bytes,
# cut one after another from the corpus's text, packed stored (and with
# method 1) into one archive each and with tar into one tar file (and one
# .tar.gz), all in one directory.
SMALL_FILES = 10000
SMALL_MIN, SMALL_MAX = 64, 2048
SMALL_SEED = 26

# The stored names of the two entries, and of the one gzip stream.
TEXT_NAME = "text.dat"
BINARY_NAME = "binary.dat"
GZ_OUT_NAME = "corpus"

# Marks a work directory as ours, so that it may be replaced.
WORK_MARKER = ".zalx-bench"


def die(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(1)


# ---------------------------------------------------------------- corpus

def sorted_files(root):
    for directory, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            yield path


def is_text(data):
    # No NUL byte and not a compressed file (gzip, xz, bzip2, zstd).
    if b"\0" in data:
        return False
    return not data.startswith((b"\x1f\x8b", b"\xfd7zXZ", b"BZh", b"\x28\xb5\x2f\xfd"))


def is_binary(data):
    return data.startswith(b"\x7fELF")


def take_files(roots, spares, quota, accept):
    """Returns (bytes, [(path, bytes taken)]) filling `quota` bytes."""
    pieces, manifest, total = [], [], 0
    seen = set()
    shares = [(root, share) for root, share in roots] + [(root, 1.0) for root in spares]
    carried = 0
    for index, (root, share) in enumerate(shares):
        if total >= quota:
            break
        if index < len(roots):
            want = int(quota * share) + carried
            if index == len(roots) - 1:
                want = quota - total
        else:
            want = quota - total
        got = 0
        if os.path.isdir(root):
            for path in sorted_files(root):
                if got >= want:
                    break
                real = os.path.realpath(path)
                if real in seen:
                    continue
                try:
                    size = os.path.getsize(path)
                    if size == 0 or size > MAX_FILE:
                        continue
                    with open(path, "rb") as handle:
                        data = handle.read()
                except OSError:
                    continue
                if not accept(data):
                    continue
                seen.add(real)
                data = data[: want - got]
                pieces.append(data)
                manifest.append((path, len(data)))
                got += len(data)
        total += got
        carried = max(0, want - got) if index < len(roots) else 0
    if total < quota:
        die(f"this machine has only {total} bytes of such files for a part of {quota} bytes; use a smaller --size")
    return b"".join(pieces), manifest


def sample(part, size):
    """`size` bytes of `part` in evenly spaced chunks (all of it when size == len(part))."""
    if size >= len(part):
        return part
    count = max(1, size // CHUNK)
    slots = len(part) // CHUNK
    out = bytearray()
    for i in range(count):
        start = (i * slots // count) * CHUNK
        out += part[start:start + CHUNK]
    return bytes(out[:size])


def splice_repeated(archive, copies, path):
    """Writes an archive whose entries are those of `archive`, `copies` times
    over: its main header, the entries again and again, its end marker."""
    with open(archive, "rb") as handle:
        data = handle.read()
    # The main header block: mark, size, basic header, CRC, extended headers.
    size = data[2] | data[3] << 8
    at = 4 + size + 4
    while True:
        ext = data[at] | data[at + 1] << 8
        at += 2
        if ext == 0:
            break
        at += ext + 4
    end = len(data) - 4
    if data[end:] != b"\x60\xea\x00\x00":
        die(f"{archive} does not end in an end marker")
    with open(path, "wb") as out:
        out.write(data[:at])
        for _ in range(copies):
            out.write(data[at:end])
        out.write(data[end:])


def smallest_prefix(text, limit, packed_size):
    """The shortest prefix of `text` whose packed form has `limit` bytes or more."""
    low, high = 1, min(len(text), 64 * limit)
    while low < high:
        middle = (low + high) // 2
        if packed_size(text[:middle]) >= limit:
            high = middle
        else:
            low = middle + 1
    return text[:low]


def hyperfine_medians(argv_lists, runs, rounds=3):
    """Median wall seconds of each command line under hyperfine -N (no
    shell): `rounds` rounds, each timing every command runs/rounds times in
    turn, so that the commands interleave; None when hyperfine is missing."""
    hyperfine = shutil.which("hyperfine")
    if not hyperfine:
        return None
    per_round = -(-runs // rounds)
    times = [[] for _ in argv_lists]
    with tempfile.NamedTemporaryFile(prefix="zalx-bench-hf-", suffix=".json", delete=False) as handle:
        export = handle.name
    try:
        for r in range(rounds):
            order = list(range(len(argv_lists)))
            if r % 2:
                order.reverse()
            for i in order:
                cmd = [hyperfine, "-N", "--style", "none", "--warmup", "20", "--runs", str(per_round),
                       "--export-json", export, " ".join(argv_lists[i])]
                done = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, text=True)
                if done.returncode != 0:
                    die(f"hyperfine failed: {done.stderr.strip()}")
                with open(export) as handle:
                    times[i] += json.load(handle)["results"][0]["times"]
    finally:
        os.unlink(export)
    return [statistics.median(t) for t in times], len(times[0])


def small_file_sizes(count):
    """Sizes for the small files, the same on every run (a linear congruential
    generator of our own, so that no library's sequence decides them)."""
    state, sizes = SMALL_SEED, []
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        sizes.append(SMALL_MIN + (state >> 16) % (SMALL_MAX - SMALL_MIN + 1))
    return sizes


def make_small_files(text, directory, count):
    """Writes `count` files cut one after another from `text` (from its start
    again where it runs out); returns their names in order and their CRC-32."""
    os.makedirs(directory)
    names, crc, at = [], 0, 0
    for i, size in enumerate(small_file_sizes(count)):
        if at + size > len(text):
            at = 0
        data = text[at:at + size]
        at += size
        name = f"f{i:05d}.txt"
        write(os.path.join(directory, name), data)
        names.append(name)
        crc = zlib.crc32(data, crc)
    return names, crc


def strace_counts(argv, cwd):
    """System calls of one run of `argv` in `cwd`, its children's included,
    from strace -c: (total, {name: calls}), or a string that says why there
    are none (strace could not trace here, say, in a container without
    ptrace)."""
    strace = shutil.which("strace")
    with tempfile.NamedTemporaryFile(prefix="zalx-bench-strace-", delete=False) as handle:
        summary = handle.name
    try:
        done = subprocess.run([strace, "-f", "-c", "-o", summary, *argv], cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines()
            return f"strace -f -c ended with status {done.returncode}" + (f": {lines[-1]}" if lines else "")
        with open(summary) as handle:
            lines = handle.read().splitlines()
    finally:
        os.unlink(summary)
    total, calls = None, {}
    for line in lines:
        fields = line.split()
        # % time, seconds, usecs/call, calls, [errors,] name
        if len(fields) < 5 or not fields[3].isdigit():
            continue
        if fields[-1] == "total":
            total = int(fields[3])
        else:
            calls[fields[-1]] = int(fields[3])
    if total is None:
        return "strace -c printed no total"
    return total, calls


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def crc_of(*blobs):
    crc = 0
    for blob in blobs:
        crc = zlib.crc32(blob, crc)
    return crc


def file_crc(paths):
    crc = 0
    for path in paths:
        with open(path, "rb") as handle:
            while True:
                block = handle.read(MIB)
                if not block:
                    break
                crc = zlib.crc32(block, crc)
    return crc


# ---------------------------------------------------------------- running

class Command:
    """One benchmarked command line and what it produces."""

    def __init__(self, label, argv, output_bytes, section, key, *, extract=False, out_name=None,
                 expect_crc=None, expect_files=None):
        self.label = label
        self.argv = argv
        self.output_bytes = output_bytes
        self.section = section          # "test" (to /dev/null) or "extract" (to files)
        self.key = key                  # a short name for ratios and JSON
        self.extract = extract          # runs in a fresh directory
        self.out_name = out_name        # stdout goes to this file in that directory
        self.expect_crc = expect_crc    # CRC of the files it must leave there
        self.expect_files = expect_files
        self.times = []
        self.peak_kib = None   # from GNU time, when it is installed


# The peak resident size comes from GNU time (%M), which forks the command
# from its own small process. The rusage that this script's own wait4 gets
# would not do: a child forked from a Python process starts its high-water
# mark at the size of that Python process.
GNU_TIME = "/usr/bin/time"


def run_once(cmd, extract_dir, with_rss=False):
    """Runs `cmd` once, its output to /dev/null or into a fresh directory.
    Returns (seconds, peak resident KiB or None)."""
    cwd = None
    if cmd.extract:
        shutil.rmtree(extract_dir, ignore_errors=True)
        os.mkdir(extract_dir)
        cwd = extract_dir
    argv = cmd.argv
    rss_file = None
    if with_rss and os.access(GNU_TIME, os.X_OK):
        rss_file = tempfile.NamedTemporaryFile(prefix="zalx-bench-rss-", delete=False)
        rss_file.close()
        argv = [GNU_TIME, "-f", "%M", "-o", rss_file.name, *argv]
    err = tempfile.TemporaryFile()
    start = time.perf_counter()
    if cmd.out_name:
        out = open(os.path.join(extract_dir, cmd.out_name), "wb")
    else:
        out = subprocess.DEVNULL
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=cwd)
    _, status, _ = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if cmd.out_name:
        out.close()
    peak = None
    if rss_file:
        with open(rss_file.name) as handle:
            lines = handle.read().split()
        os.unlink(rss_file.name)
        if lines and lines[-1].isdigit():
            peak = int(lines[-1])
    if proc.returncode != 0:
        err.seek(0)
        message = err.read().decode(errors="replace").strip()
        die(f"'{' '.join(cmd.argv)}' ended with status {proc.returncode}" + (f": {message}" if message else ""))
    err.close()
    return seconds, peak


def check_output(cmd, extract_dir):
    if cmd.expect_crc is None:
        return
    paths = [os.path.join(extract_dir, name) for name in cmd.expect_files]
    for path in paths:
        if not os.path.isfile(path):
            die(f"'{cmd.label}' left no {os.path.basename(path)}")
    got = file_crc(paths)
    if got != cmd.expect_crc:
        die(f"'{cmd.label}' wrote data with CRC-32 {got:08x}, expected {cmd.expect_crc:08x}")


def measure(commands, runs, extract_dir, note):
    """One untimed warm-up of each command under GNU time for its peak
    resident size (which also checks the data it extracts), then `runs`
    rounds, each running every command once, starting one later each round."""
    for cmd in commands:
        _, cmd.peak_kib = run_once(cmd, extract_dir, with_rss=True)
        check_output(cmd, extract_dir)
    tty = sys.stderr.isatty()
    if not tty:
        print(f"bench: {note}, {runs} rounds of {len(commands)} commands", file=sys.stderr)
    for r in range(runs):
        if tty:
            print(f"\r  {note}: round {r + 1} of {runs}", end="", file=sys.stderr, flush=True)
        for i in range(len(commands)):
            cmd = commands[(i + r) % len(commands)]
            seconds, _ = run_once(cmd, extract_dir)
            cmd.times.append(seconds)
    if tty:
        print("\r" + " " * 60 + "\r", end="", file=sys.stderr, flush=True)
    shutil.rmtree(extract_dir, ignore_errors=True)


def median(cmd):
    return statistics.median(cmd.times)


# ---------------------------------------------------------------- printing

def rss(cmd, width=8):
    if cmd.peak_kib is None:
        return f"{'n/a':>{width}}  "
    return f"{cmd.peak_kib / 1024:>{width}.1f} M"


def mb_s(nbytes, seconds):
    return nbytes / seconds / 1e6 if seconds > 0 else float("inf")


def first_line(argv):
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    text = (done.stdout or done.stderr).strip().splitlines()
    return text[0].strip() if text else "?"


def cpu_name():
    try:
        with open("/proc/cpuinfo") as handle:
            for line in handle:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def git_state(root):
    try:
        head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, timeout=10).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return root
    if not head:
        return root
    return head + (" with uncommitted changes" if dirty else "")


def print_rows(title, commands, references, runs):
    """A table section: one row per command, with its time divided by the
    time of each reference command (a zalx row)."""
    print()
    print(f"{title} (median of {runs} run{'s' if runs != 1 else ''})")
    ref_heads = "".join(f"{'/' + name:>9}" for name, _ in references)
    head = f"  {'command':<44}{'MB/s':>8}{'median s':>10}{'min s':>9}{'peak RSS':>10}{ref_heads}"
    print(head)
    print("  " + "-" * (len(head) - 2))
    for cmd in commands:
        t = median(cmd)
        ratios = "".join(f"{t / median(ref):>9.2f}" for _, ref in references)
        print(f"  {cmd.label:<44}{mb_s(cmd.output_bytes, t):>8.0f}{t:>10.4f}{min(cmd.times):>9.4f}"
              f"{rss(cmd)}{ratios}")


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description="Times zalx t and zalx x against gzip-style decoders.")
    parser.add_argument("--zalx", required=True, help="the zalx binary")
    parser.add_argument("--zalpack", required=True, help="the zalpack binary (our writer)")
    parser.add_argument("--size", type=int, default=64, help="corpus size in MiB (default 64), half text, half binary")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each command (default 5)")
    parser.add_argument("--work", help="where the corpus and archives go (default: a new directory from "
                        "mkdtemp under TMPDIR or /tmp)")
    parser.add_argument("--baseline", help="a second zalx (say, an earlier commit's) timed in the same "
                        "interleaved rounds, for a before-and-after table")
    parser.add_argument("--json", help="also write every figure to this file")
    parser.add_argument("--cpu", type=int, help="the one core every timed command runs on "
                        "(default: the last one this process may use)")
    parser.add_argument("--small-files", type=int, default=SMALL_FILES, metavar="N",
                        help=f"files in the small-files rows (default {SMALL_FILES}; 0 leaves them out)")
    parser.add_argument("--built-from", metavar="SOURCE", help=argparse.SUPPRESS)  # set by run.sh when it built zalx
    args = parser.parse_args()
    if args.size < 2 or args.size % 2:
        die("--size must be an even number of MiB, at least 2")
    if args.runs < 1:
        die("--runs must be at least 1")
    if args.small_files < 0:
        die("--small-files must be 0 or more")
    zalx = os.path.abspath(args.zalx)
    zalpack = os.path.abspath(args.zalpack)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    for path in (zalx, zalpack) + ((baseline,) if baseline else ()):
        if not os.access(path, os.X_OK):
            die(f"not an executable: {path}")
    gzip = shutil.which("gzip")
    if not gzip:
        die("gzip is not installed")

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="zalx-bench-")
    marker = os.path.join(work, WORK_MARKER)
    if os.path.isdir(work) and os.listdir(work) and not os.path.isfile(marker):
        die(f"{work} exists and was not made by this benchmark; give an empty or new --work directory")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    write(marker, b"corpus and archives of bench/run.sh; replaced on each run\n")
    # Extraction always goes to a fresh directory under /tmp, whatever --work is.
    extract_parent = tempfile.mkdtemp(prefix="zalx-bench-out-", dir="/tmp")
    atexit.register(shutil.rmtree, extract_parent, True)
    extract_dir = os.path.join(extract_parent, "out")

    # --- corpus
    size = args.size * MIB
    half = size // 2
    print(f"bench: collecting a {args.size} MiB corpus", file=sys.stderr)
    text, text_files = take_files(TEXT_ROOTS, SPARE_TEXT_ROOTS, half, is_text)
    binary, binary_files = take_files(BINARY_ROOTS, SPARE_BINARY_ROOTS, half, is_binary)
    with open(os.path.join(work, "MANIFEST"), "w") as handle:
        for part, files in (("text", text_files), ("binary", binary_files)):
            for path, taken in files:
                handle.write(f"{part}\t{taken}\t{path}\n")

    scale_sizes = sorted({s for s in (16, args.size) if s <= args.size})
    corpora = {}
    for s in scale_sizes:
        directory = os.path.join(work, f"corpus-{s}M")
        os.makedirs(directory)
        t_part = sample(text, s * MIB // 2)
        b_part = sample(binary, s * MIB // 2)
        write(os.path.join(directory, TEXT_NAME), t_part)
        write(os.path.join(directory, BINARY_NAME), b_part)
        corpora[s] = {"dir": directory, "bytes": len(t_part) + len(b_part), "crc": crc_of(t_part, b_part)}
    full = corpora[args.size]
    start_up_text = text[:64 * START_UP_BYTES]
    small = None
    if args.small_files:
        small_dir = os.path.join(work, "small-files")
        names, crc = make_small_files(text, small_dir, args.small_files)
        small = {"dir": small_dir, "names": names, "crc": crc,
                 "bytes": sum(os.path.getsize(os.path.join(small_dir, n)) for n in names)}
    del text, binary

    # --- archives, all made by our writer, and the gzip file
    print("bench: packing", file=sys.stderr)

    def pack(method, s):
        archive = os.path.join(work, f"m{method}-{s}M.zal")
        done = subprocess.run([zalpack, "-m", str(method), archive, "-t", TEXT_NAME, "-b", BINARY_NAME],
                              cwd=corpora[s]["dir"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if done.returncode != 0:
            die(f"zalpack -m {method} failed: {done.stderr.strip()}")
        return archive

    archives = {m: pack(m, args.size) for m in (1, 4, 0)}
    scale_archives = {(m, s): (archives[m] if s == args.size else pack(m, s)) for m in (1, 4) for s in scale_sizes}
    gz_path = os.path.join(work, f"corpus-{args.size}M.gz")
    with open(gz_path, "wb") as out:
        proc = subprocess.Popen([gzip, "-6", "-n", "-c"], stdin=subprocess.PIPE, stdout=out)
        for name in (TEXT_NAME, BINARY_NAME):
            with open(os.path.join(full["dir"], name), "rb") as handle:
                shutil.copyfileobj(handle, proc.stdin, MIB)
        proc.stdin.close()
        if proc.wait() != 0:
            die("gzip -6 failed")
    # The start-up pair: the shortest text whose archive, and whose gzip
    # file, take 1 KiB or more.
    start_dir = os.path.join(work, "start-up")
    os.makedirs(start_dir)
    small_zal = os.path.join(work, "start-up-1K.zal")
    small_gz = os.path.join(work, "start-up-1K.gz")

    def zal_size(prefix):
        write(os.path.join(start_dir, TEXT_NAME), prefix)
        done = subprocess.run([zalpack, "-m", "1", small_zal, "-t", TEXT_NAME], cwd=start_dir,
                              stdin=subprocess.DEVNULL, capture_output=True)
        if done.returncode != 0:
            die("zalpack failed on the start-up archive")
        return os.path.getsize(small_zal)

    def gz_size(prefix):
        done = subprocess.run([gzip, "-6", "-n", "-c"], input=prefix, capture_output=True)
        if done.returncode != 0:
            die("gzip -6 failed on the start-up file")
        write(small_gz, done.stdout)
        return len(done.stdout)

    zal_size(smallest_prefix(start_up_text, START_UP_BYTES, zal_size))
    gz_size(smallest_prefix(start_up_text, START_UP_BYTES, gz_size))

    # The repeated archives, made from the full one's entries; removed at the end.
    repeated = {}
    for target in REPEATED_SIZES:
        copies = target // full["bytes"]
        if copies < 2:
            continue
        for m in (1, 4):
            path = os.path.join(work, f"m{m}-{target // MIB}M-repeated.zal")
            atexit.register(lambda p=path: os.path.exists(p) and os.unlink(p))
            splice_repeated(archives[m], copies, path)
            repeated[(m, target // MIB)] = (path, copies * full["bytes"])

    sizes = {f"m{m}": os.path.getsize(a) for m, a in archives.items()}
    sizes["gzip"] = os.path.getsize(gz_path)

    # The small files: a stored and a method 1 archive, a tar file and a
    # .tar.gz of the same files, in the same order.
    tar = shutil.which("tar")
    if small:
        small["zal"] = {}
        for m in (0, 1):
            path = os.path.join(work, f"small-m{m}.zal")
            done = subprocess.run([zalpack, "-m", str(m), path, "-b", *small["names"]], cwd=small["dir"],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
            if done.returncode != 0:
                die(f"zalpack -m {m} failed on the small files: {done.stderr.strip()}")
            small["zal"][m] = path
        if tar:
            small["tar"] = os.path.join(work, "small.tar")
            done = subprocess.run([tar, "-cf", small["tar"], *small["names"]], cwd=small["dir"],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
            if done.returncode != 0:
                die(f"tar -cf failed on the small files: {done.stderr.strip()}")
            small["tgz"] = small["tar"] + ".gz"
            with open(small["tar"], "rb") as source, open(small["tgz"], "wb") as out:
                if subprocess.run([gzip, "-6", "-n", "-c"], stdin=source, stdout=out).returncode != 0:
                    die("gzip -6 failed on the small files' tar file")

    # --- the commands
    n = full["bytes"]
    entries = [TEXT_NAME, BINARY_NAME]
    method_label = {1: "method 1", 4: "method 4", 0: "method 0, stored"}
    test_cmds, extract_cmds = [], []
    for m in (1, 4, 0):
        test_cmds.append(Command(f"zalx t  ({method_label[m]})", [zalx, "t", archives[m]], n, "test", f"zalx-t-m{m}"))
    for m in (1, 4, 0):
        extract_cmds.append(Command(f"zalx x  ({method_label[m]})", [zalx, "x", archives[m]], n, "extract",
                                    f"zalx-x-m{m}", extract=True, expect_crc=full["crc"], expect_files=entries))
    # The baseline's rows come after zalx's own and run in the same rounds.
    base_t, base_x = {}, {}
    if baseline:
        for m in (1, 4, 0):
            base_t[m] = Command(f"baseline t  ({method_label[m]})", [baseline, "t", archives[m]], n, "test",
                                f"baseline-t-m{m}")
            base_x[m] = Command(f"baseline x  ({method_label[m]})", [baseline, "x", archives[m]], n, "extract",
                                f"baseline-x-m{m}", extract=True, expect_crc=full["crc"], expect_files=entries)
        test_cmds += [base_t[m] for m in (1, 4, 0)]
        extract_cmds += [base_x[m] for m in (1, 4, 0)]
    gz_tools = [
        ("gzip", "gzip -dc", ["-dc"]),
        ("pigz", "pigz -dc", ["-dc"]),
        ("libdeflate-gunzip", "libdeflate-gunzip -c", ["-c"]),
        ("igzip", "igzip -dc", ["-dc"]),
    ]
    missing = []
    for tool, shown, flags in gz_tools:
        path = shutil.which(tool)
        if not path:
            missing.append(tool)
            continue
        test_cmds.append(Command(f"{shown} (gzip -6 file)", [path, *flags, gz_path], n, "test", tool))
        extract_cmds.append(Command(f"{shown} > file", [path, *flags, gz_path], n, "extract", tool,
                                    extract=True, out_name=GZ_OUT_NAME, expect_crc=full["crc"],
                                    expect_files=[GZ_OUT_NAME]))
    cat = shutil.which("cat")
    test_cmds.append(Command("cat (method 0 archive)", [cat, archives[0]], sizes["m0"], "test", "cat"))
    extract_cmds.append(Command("cat (method 0 archive) > file", [cat, archives[0]], sizes["m0"], "extract", "cat",
                                extract=True, out_name="copy"))

    # The small files: each command extracts all of them into a fresh directory.
    small_cmds, base_small = [], {}
    if small:
        count, nbytes = len(small["names"]), small["bytes"]
        check = {"extract": True, "expect_crc": small["crc"], "expect_files": small["names"]}
        small_label = {0: "stored", 1: "method 1"}
        for m in (0, 1):
            small_cmds.append(Command(f"zalx x  ({count} files, {small_label[m]})", [zalx, "x", small["zal"][m]],
                                      nbytes, "small", f"zalx-x-small-m{m}", **check))
        if baseline:
            for m in (0, 1):
                base_small[m] = Command(f"baseline x  ({count} files, {small_label[m]})",
                                        [baseline, "x", small["zal"][m]], nbytes, "small",
                                        f"baseline-x-small-m{m}", **check)
                small_cmds.append(base_small[m])
        if tar:
            small_cmds.append(Command(f"tar -xf  (the same files)", [tar, "-xf", small["tar"]], nbytes, "small",
                                      "tar-x-small", **check))
            small_cmds.append(Command(f"tar -xzf  (the same files, gzip -6)", [tar, "-xzf", small["tgz"]], nbytes,
                                      "small", "tar-xz-small", **check))

    # One stream on one core: every timed command runs on the same core.
    cpu = args.cpu if args.cpu is not None else max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})
    print(f"bench: timing on core {cpu}", file=sys.stderr)
    measure(test_cmds, args.runs, extract_dir, "zalx t and decoders to /dev/null")
    measure(extract_cmds, args.runs, extract_dir, "zalx x and decoders to files")
    if small_cmds:
        measure(small_cmds, args.runs, extract_dir, "small files: zalx x and tar -xf")
    # System calls of one extraction each, divided among the files.
    small_calls = {}
    if small and shutil.which("strace"):
        for cmd in small_cmds:
            if cmd.key in ("zalx-x-small-m0", "baseline-x-small-m0", "tar-x-small"):
                shutil.rmtree(extract_dir, ignore_errors=True)
                os.mkdir(extract_dir)
                small_calls[cmd.key] = strace_counts(cmd.argv, extract_dir)
        shutil.rmtree(extract_dir, ignore_errors=True)
    strace_failed = next((v for v in small_calls.values() if isinstance(v, str)), None)
    if strace_failed:
        small_calls = {}

    # Scaling: the same mix at every size. Small sizes get more runs, as each
    # is short; the repeated archives as many as the main tables.
    scale_cmds = []
    for m in (1, 4):
        for s in scale_sizes:
            if s == args.size:
                continue
            scale_cmds.append(Command(f"zalx t  (method {m}, {s} MiB)", [zalx, "t", scale_archives[(m, s)]],
                                      corpora[s]["bytes"], "scale", f"zalx-t-m{m}-{s}M"))
    banner = Command("zalx  (no arguments: start-up and banner only)", [zalx], 0, "scale", "zalx-start")
    scale_runs = max(args.runs, 25)
    measure(scale_cmds + [banner], scale_runs, extract_dir, "scaling")
    repeated_cmds = [Command(f"zalx t  (method {m}, {s} MiB, repeated entries)", [zalx, "t", path], nbytes,
                             "scale", f"zalx-t-m{m}-{s}M")
                     for (m, s), (path, nbytes) in sorted(repeated.items(), key=lambda kv: (kv[0][0], kv[0][1]))]
    if repeated_cmds:
        measure(repeated_cmds, args.runs, extract_dir, "scaling to 2 GiB")
    for path, _ in repeated.values():
        os.unlink(path)
    scale_cmds += repeated_cmds
    all_sizes = sorted(set(scale_sizes) | {s for _, s in repeated})

    # The listing's peak memory, beside that of t and x.
    list_cmd = Command("zalx l  (method 1)", [zalx, "l", archives[1]], 0, "list", "zalx-l-m1")
    _, list_cmd.peak_kib = run_once(list_cmd, extract_dir, with_rss=True)
    base_list = None
    if baseline:
        base_list = Command("baseline l  (method 1)", [baseline, "l", archives[1]], 0, "list", "baseline-l-m1")
        _, base_list.peak_kib = run_once(base_list, extract_dir, with_rss=True)

    # Start-up: a 1 KiB archive against a 1 KiB gzip file (and the baseline's).
    print("bench: start-up, hyperfine", file=sys.stderr)
    start_up_lines = [[zalx, "t", small_zal], [gzip, "-t", small_gz]]
    if baseline:
        start_up_lines.append([baseline, "t", small_zal])
    start_up_all = hyperfine_medians(start_up_lines, START_UP_RUNS)
    start_up_pair = None if start_up_all is None else (start_up_all[0][:2], start_up_all[1])
    base_start_up = None if start_up_all is None or not baseline else start_up_all[0][2]

    # --- the report
    print()
    print("ZALX decode benchmark")
    print(f"  machine  {cpu_name()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}")
    print(f"  timed    on core {cpu} alone (one stream on one core)")
    built = f"  (built from {git_state(args.built_from)})" if args.built_from else ""
    print(f"  zalx     {zalx}{built}")
    if baseline:
        print(f"  baseline {baseline}")
    versions = [f"gzip: {first_line([gzip, '--version'])}"]
    for tool, flag in (("pigz", "--version"), ("libdeflate-gunzip", "-V"), ("igzip", "--version")):
        if shutil.which(tool):
            versions.append(f"{tool}: {first_line([tool, flag])}")
    print(f"  tools    {'; '.join(versions)}")
    if missing:
        print(f"  missing  {', '.join(missing)} (bench/run.sh --install-tools installs them)")
    if banner.peak_kib is None:
        print(f"  peak RSS needs GNU time at {GNU_TIME} (bench/run.sh --install-tools installs it)")
    print()
    print(f"Corpus: {n} bytes, CRC-32 {full['crc']:08x}")
    print(f"  text    {n // 2:>10} bytes from {len(text_files)} files under "
          f"{', '.join(r for r, _ in TEXT_ROOTS)} (sorted, cut at {n // 2})")
    print(f"  binary  {n // 2:>10} bytes from {len(binary_files)} ELF files under "
          f"{', '.join(r for r, _ in BINARY_ROOTS)} (sorted, cut at {n // 2})")
    print(f"  list    {os.path.join(work, 'MANIFEST')}")

    print()
    print("Compressed sizes")
    rows = [("method 1 (methods 2 and 3 share its stream format and decoder)", sizes["m1"]),
            ("method 4", sizes["m4"]),
            ("method 0, stored", sizes["m0"]),
            ("gzip -6", sizes["gzip"])]
    for label, nbytes in rows:
        print(f"  {label:<64}{nbytes:>11} bytes {100.0 * nbytes / n:>6.1f} %")

    print(f"  work     {work}")
    refs_t = [("zalx1", test_cmds[0]), ("zalx4", test_cmds[1]), ("zalx0", test_cmds[2])]
    refs_x = [("zalx1", extract_cmds[0]), ("zalx4", extract_cmds[1]), ("zalx0", extract_cmds[2])]
    print()
    print("MB/s: 10^6 bytes of decoded output per second (for cat: of the archive). Peak RSS in MiB.")
    print("/zalxN: this row's median time divided by zalx's on the method N archive (above 1: zalx is faster).")
    print_rows("Test: decode to /dev/null", test_cmds, refs_t, args.runs)
    print_rows("Extract: write files into a fresh directory under /tmp", extract_cmds, refs_x, args.runs)
    if small:
        print()
        print(f"Small files: {len(small['names'])} files of {SMALL_MIN}-{SMALL_MAX} bytes ({small['bytes']} bytes), "
              f"archives {os.path.getsize(small['zal'][0])} bytes stored, {os.path.getsize(small['zal'][1])} "
              f"with method 1" + (f", tar {os.path.getsize(small['tar'])}, .tar.gz {os.path.getsize(small['tgz'])}"
                                   if tar else ""))
        if not tar:
            print("  (tar is not installed: its rows are left out)")
        print_rows("Small files, extracted into a fresh directory under /tmp", small_cmds,
                   [("zalx0", small_cmds[0]), ("zalx1", small_cmds[1])], args.runs)
        print()
        count = len(small["names"])
        if not shutil.which("strace"):
            print("System calls per small file: strace is not installed (bench/run.sh --install-tools installs it)")
        elif strace_failed:
            print(f"System calls per small file: none ({strace_failed})")
        else:
            print(f"System calls per small file: strace -f -c of one extraction, all its calls (start-up too) "
                  f"divided by {count}")
            for cmd in small_cmds:
                if cmd.key not in small_calls:
                    continue
                total, calls = small_calls[cmd.key]
                common = sorted(calls.items(), key=lambda kv: (-kv[1], kv[0]))[:8]
                print(f"  {cmd.label:<44}{total / count:>8.2f}   "
                      + ", ".join(f"{name} {n / count:.2f}" for name, n in common))

    by_key = {c.key: c for c in scale_cmds + test_cmds}

    def scaled(m, s):
        return by_key[f"zalx-t-m{m}" if s == args.size else f"zalx-t-m{m}-{s}M"]

    start_up = median(banner)
    print()
    print(f"Scaling: zalx t on the same mix at each size (median of {scale_runs} runs below {args.size} MiB, "
          f"of {args.runs} above; {args.size} MiB: the Test rows above; above it the full archive's entries "
          f"repeated)")
    print(f"  {'':<28}" + "".join(f"{str(s) + ' MiB':>12}" for s in all_sizes))
    for m in (1, 4):
        cmds = [scaled(m, s) for s in all_sizes]
        print(f"  {'method ' + str(m) + '  median s':<28}" + "".join(f"{median(c):>12.4f}" for c in cmds))
        print(f"  {'          MB/s':<28}" + "".join(f"{mb_s(c.output_bytes, median(c)):>12.0f}" for c in cmds))
        cells = []
        for c in cmds:
            left = median(c) - start_up
            cells.append(f"{mb_s(c.output_bytes, left):>12.0f}" if left > 0 else f"{'n/a':>12}")
        print(f"  {'          MB/s less start-up':<28}" + "".join(cells))
        print(f"  {'          peak RSS':<28}" + "".join(f"{rss(c, 10)}" for c in cmds))
    print(f"  start-up: zalx with no arguments (banner only) takes {start_up * 1000:.2f} ms, peak RSS {rss(banner, 0).strip()}")
    print()
    if start_up_pair is None:
        print("Start-up: hyperfine is not installed (bench/run.sh --install-tools installs it)")
    else:
        (zal_s, gz_s), count = start_up_pair
        print(f"Start-up: hyperfine -N, {count} runs each, interleaved in rounds")
        print(f"  zalx t {os.path.basename(small_zal)} ({os.path.getsize(small_zal)} bytes)"
              f"{zal_s * 1000:>12.3f} ms")
        print(f"  gzip -t {os.path.basename(small_gz)} ({os.path.getsize(small_gz)} bytes)"
              f"{gz_s * 1000:>12.3f} ms")
        if base_start_up is not None:
            print(f"  baseline t {os.path.basename(small_zal)}{base_start_up * 1000:>21.3f} ms")

    # Figures beside the targets; printed, never judged.
    all_t = {c.key: c for c in test_cmds}
    all_x = {c.key: c for c in extract_cmds}

    def ratio(a, b):
        return median(a) / median(b)

    print()
    print("Beside the targets (ratios of median times; printed, never judged)")
    lines = []  # (label, this zalx, the baseline or None, target)

    def both(key_t, other, table_this, table_base, m):
        mine = ratio(table_this[key_t], other)
        theirs = ratio(table_base[m], other) if table_base else None
        return mine, theirs

    if "igzip" in all_t:
        lines.append(("zalx t m1 / igzip -dc -> /dev/null", *both("zalx-t-m1", all_t["igzip"], all_t, base_t, 1), "<= 0.82"))
        lines.append(("zalx t m4 / igzip -dc -> /dev/null", *both("zalx-t-m4", all_t["igzip"], all_t, base_t, 4), "<= 0.80"))
        lines.append(("zalx x m1 / igzip -dc > file", *both("zalx-x-m1", all_x["igzip"], all_x, base_x, 1), "<= 0.92"))
    else:
        print("  (igzip is not installed: bench/run.sh --install-tools installs it)")
    lines.append(("zalx t m0 / cat ARCHIVE -> /dev/null", *both("zalx-t-m0", all_t["cat"], all_t, base_t, 0), "<= 1.2"))
    lines.append(("zalx x m0 / cat ARCHIVE > file", *both("zalx-x-m0", all_x["cat"], all_x, base_x, 0), "<= 1.15"))
    if start_up_pair is not None:
        (zal_s, gz_s), _ = start_up_pair
        lines.append(("zalx t 1 KiB archive / gzip -t 1 KiB .gz", zal_s / gz_s,
                      base_start_up / gz_s if base_start_up is not None else None, "<= 1.0"))
    if small and "tar-x-small" in {c.key for c in small_cmds}:
        by_small = {c.key: c for c in small_cmds}
        lines.append((f"zalx x {len(small['names'])} small stored files / tar -xf",
                      ratio(by_small["zalx-x-small-m0"], by_small["tar-x-small"]),
                      ratio(base_small[0], by_small["tar-x-small"]) if base_small else None, "<= 1.1"))
        lines.append((f"zalx x {len(small['names'])} small files, method 1 / tar -xzf",
                      ratio(by_small["zalx-x-small-m1"], by_small["tar-xz-small"]),
                      ratio(base_small[1], by_small["tar-xz-small"]) if base_small else None, "none set"))
    if baseline:
        print(f"  {'':<46}{'zalx':>10}{'baseline':>10}")
    for label, value, base_value, target in lines:
        base_cell = f"{base_value:>10.2f}" if base_value is not None else ""
        print(f"  {label:<46}{value:>10.2f}{base_cell}   (target {target})")
    measured = [c for c in test_cmds + extract_cmds + small_cmds + scale_cmds + [list_cmd, banner]
                if c.key.startswith("zalx-") and c.peak_kib]
    if measured:
        worst = max(measured, key=lambda c: c.peak_kib)
        base_rss = [c for c in list(base_t.values()) + list(base_x.values()) + list(base_small.values()) +
                    ([base_list] if base_list else [])
                    if c.peak_kib]
        base_cell = f"{max(c.peak_kib for c in base_rss) / 1024:>8.2f} M" if base_rss else ""
        print(f"  {'largest zalx peak RSS (l, t, x, small files)':<46}{worst.peak_kib / 1024:>8.2f} M{base_cell}   "
              f"(target <= 2 MiB; {worst.label.strip()})")
    flat_sizes = [s for s in all_sizes if s >= 16]
    for m in (1, 4):
        speeds = [mb_s(c.output_bytes, median(c)) for c in (scaled(m, s) for s in flat_sizes)]
        print(f"  {'zalx t m' + str(m) + ' MB/s at ' + ', '.join(str(s) for s in flat_sizes) + ' MiB':<46}"
              f"{' / '.join(f'{v:.0f}' for v in speeds):>10}   (target: flat)")
    if small and small_calls:
        count = len(small["names"])
        mine = small_calls.get("zalx-x-small-m0")
        theirs = small_calls.get("baseline-x-small-m0")
        base_cell = f"{theirs[0] / count:>10.2f}" if theirs else ""
        tar_note = (f"; tar -xf {small_calls['tar-x-small'][0] / count:.2f}" if "tar-x-small" in small_calls
                    else "")
        print(f"  {'system calls per small stored file, zalx x':<46}{mine[0] / count:>10.2f}{base_cell}   "
              f"(strace -f -c{tar_note})")
    elif small:
        why = strace_failed or "strace is not installed"
        print(f"  {'system calls per small stored file, zalx x':<46}{'n/a':>10}   ({why})")

    # The issue's own yardstick: each row's time against the landed build's,
    # in the same interleaved rounds.
    print()
    if baseline:
        print("Against the baseline (the landed build): zalx's median time divided by the baseline's, "
              "same rounds; printed, never judged")
        landed = [("t", 4, "<= 0.85"), ("x", 4, "<= 0.88"), ("t", 1, "<= 0.96"), ("x", 1, "<= 0.97")]
        for verb, m, target in landed:
            mine_cmd = (all_t if verb == "t" else all_x)[f"zalx-{verb}-m{m}"]
            theirs_cmd = (base_t if verb == "t" else base_x)[m]
            print(f"  {'zalx ' + verb + ' method ' + str(m) + ' / baseline':<46}{ratio(mine_cmd, theirs_cmd):>10.3f}"
                  f"   (target {target})")
        if base_small:
            by_small = {c.key: c for c in small_cmds}
            print(f"  {'zalx x small stored files / baseline':<46}"
                  f"{ratio(by_small['zalx-x-small-m0'], base_small[0]):>10.3f}   (no target of its own)")
    else:
        print("Against the baseline: no baseline given (bench/run.sh --baseline-rev REV times one in the same "
              "rounds)")
    if baseline:
        print()
        print(f"Before and after: the baseline's median time and zalx's, in the same interleaved rounds "
              f"(median of {args.runs})")
        print(f"  {'command':<28}{'baseline s':>12}{'zalx s':>10}{'zalx/baseline':>15}")
        for verb, mine, theirs in (("t", all_t, base_t), ("x", all_x, base_x)):
            for m in (1, 4, 0):
                a, b = median(theirs[m]), median(mine[f"zalx-{verb}-m{m}"])
                print(f"  {'zalx ' + verb + ' (' + method_label[m] + ')':<28}{a:>12.4f}{b:>10.4f}{b / a:>15.3f}")
        by_small = {c.key: c for c in small_cmds}
        for m in sorted(base_small):
            a, b = median(base_small[m]), median(by_small[f"zalx-x-small-m{m}"])
            label = f"zalx x (small files, m{m})"
            print(f"  {label:<28}{a:>12.4f}{b:>10.4f}{b / a:>15.3f}")
        if base_start_up is not None:
            (zal_s, _), _ = start_up_pair
            print(f"  {'zalx t 1 KiB archive':<28}{base_start_up:>12.6f}{zal_s:>10.6f}{zal_s / base_start_up:>15.3f}")
    print()
    print(f"Archives and corpus kept in {work}")

    if args.json:
        def record(c):
            return {"label": c.label.strip(), "key": c.key, "section": c.section, "argv": c.argv,
                    "output_bytes": c.output_bytes, "times": c.times, "median": median(c),
                    "mb_s": mb_s(c.output_bytes, median(c)), "peak_rss_kib": c.peak_kib}
        report = {
            "corpus": {"bytes": n, "crc32": f"{full['crc']:08x}", "text_files": len(text_files),
                       "binary_files": len(binary_files)},
            "scaling_corpora": {str(s): {"bytes": c["bytes"], "crc32": f"{c['crc']:08x}"} for s, c in corpora.items()},
            "compressed_bytes": sizes,
            "runs": args.runs,
            "start_up_seconds": start_up,
            "start_up_1k": None if start_up_pair is None else
                {"zalx_t_median": start_up_pair[0][0], "gzip_t_median": start_up_pair[0][1],
                 "runs": start_up_pair[1]},
            "list_peak_rss_kib": list_cmd.peak_kib,
            "baseline": baseline,
            "baseline_start_up_1k_median": base_start_up,
            "baseline_list_peak_rss_kib": base_list.peak_kib if base_list else None,
            "commands": [record(c) for c in test_cmds + extract_cmds + small_cmds + scale_cmds + [banner]],
            "small_files": None if not small else
                {"files": len(small["names"]), "bytes": small["bytes"], "crc32": f"{small['crc']:08x}",
                 "system_calls": {key: {"total": total, "by_call": calls}
                                  for key, (total, calls) in small_calls.items()}},
        }
        with open(args.json, "w") as handle:
            json.dump(report, handle, indent=2)
        print(f"Figures written to {args.json}")


if __name__ == "__main__":
    main()
