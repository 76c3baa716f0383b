#!/usr/bin/env python3
"""bench/compare.py - sizes and speed of plov against arj and gzip on the benchmark corpus.

Usage: bench/compare.py [--plov PATH] [--corpus DIR] [--repeat N] [--quick]

Builds nothing: run bench/make_corpus.sh first (bench/run.sh does both). For every corpus
file (and the tree of small files as one archive) it runs, in one go: plov at levels 1, 4, 7
and 9 with and without -md, plov -t9 on the WAV files, arj with -m1 to -m4 and -jm, and gzip
-6 and -9. It prints the compressed bytes (the entries' packed sizes for ARJ archives, the
file sizes less their 18 bytes of framing for gzip), the size ratio to arj -m1 and the CPU
time ratio to arj -m1 measured in the same run (best of --repeat runs, user + system time of
the child), and the peak resident memory of each run.
"""
import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def arj_packed_size(path):
    """Sum of the entries' packedSize in an ARJ archive (main header skipped)."""
    data = open(path, "rb").read()
    pos = data.find(b"\x60\xea")
    total = 0
    first = True
    while True:
        if data[pos:pos + 2] != b"\x60\xea":
            raise ValueError(f"{path}: no header at {pos}")
        basic = struct.unpack_from("<H", data, pos + 2)[0]
        if basic == 0:
            return total
        header = pos + 4
        packed = struct.unpack_from("<I", data, header + 12)[0]
        pos = header + basic + 4
        while True:  # extended headers
            ext = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            if ext == 0:
                break
            pos += ext + 4
        if not first:
            total += packed
            pos += packed
        first = False


def run_measured(argv, cwd):
    """CPU seconds (user + system, from wait4) and peak resident memory in KB (from
    /usr/bin/time: the rusage of a child forked from this script counts the script's pages)."""
    report = os.path.join(cwd, ".time")
    proc = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%M"] + argv, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    proc.stderr.close()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode not in (0, 1):
        raise RuntimeError(f"{' '.join(argv)} failed with {proc.returncode}: {err.decode(errors='replace')}")
    rss = int(open(report).read().split()[-1])
    os.remove(report)
    return usage.ru_utime + usage.ru_stime, rss


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser()
    ap.add_argument("--plov", default=os.path.join(root, "build/release/plov"))
    ap.add_argument("--corpus", default=os.path.join(root, "build/bench/corpus"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--quick", action="store_true", help="only levels 1, 7, 9 and arj -m1, -jm")
    args = ap.parse_args()
    plov = os.path.abspath(args.plov)
    corpus = os.path.abspath(args.corpus)

    inputs = sorted(f for f in os.listdir(corpus) if os.path.isfile(os.path.join(corpus, f)))
    inputs.append("tree")
    work = tempfile.mkdtemp(prefix="plov_bench.")
    peak = 0
    try:
        for name in inputs:
            files = [os.path.join(corpus, name)] if name != "tree" else sorted(glob.glob(os.path.join(corpus, "tree", "*")))
            size = sum(os.path.getsize(f) for f in files)
            variants = []
            levels = [1, 7, 9] if args.quick else [1, 4, 7, 9]
            for level in levels:
                variants.append((f"plov -mp{level}", [plov, "a", "out", f"-mp{level}"], "arj"))
                if not args.quick:
                    variants.append((f"plov -mp{level} -md", [plov, "a", "out", f"-mp{level}", "-md"], "arj"))
            if name.endswith(".wav"):
                variants.append(("plov -t9", [plov, "a", "out", "-t9"], "arj"))
                variants.append(("plov -t9 -mp9", [plov, "a", "out", "-t9", "-mp9"], "arj"))
            for m in ["-m1"] if args.quick else ["-m1", "-m2", "-m3", "-m4"]:
                variants.append((f"arj {m}", ["arj", "a", "-y", "-i", m, "out.arj"], "arj"))
            variants.append(("arj -jm", ["arj", "a", "-y", "-i", "-jm", "out.arj"], "arj"))
            if not args.quick:
                for g in ["-6", "-9"]:
                    variants.append((f"gzip {g}", ["gzip", g, "-n", "-k", "-f"], "gzip"))

            results = []
            for label, argv, kind in variants:
                best = None
                for _ in range(args.repeat):
                    for f in os.listdir(work):
                        p = os.path.join(work, f)
                        shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
                    if kind == "gzip":
                        local = []
                        for f in files:
                            dst = os.path.join(work, os.path.basename(f))
                            shutil.copyfile(f, dst)
                            local.append(os.path.basename(f))
                        cpu, rss = run_measured(argv + local, work)
                        packed = sum(os.path.getsize(os.path.join(work, f + ".gz")) - 18 for f in local)
                    else:
                        cpu, rss = run_measured(argv + files, work)
                        packed = arj_packed_size(os.path.join(work, "out.arj"))
                    if label.startswith("plov"):
                        peak = max(peak, rss)
                    best = cpu if best is None else min(best, cpu)
                results.append((label, packed, best, rss))

            base = next(r for r in results if r[0] == "arj -m1")
            print(f"\n{name}: {size} bytes")
            print(f"  {'':16} {'packed':>10} {'size/arj-m1':>12} {'time/arj-m1':>12} {'peak KB':>8}")
            for label, packed, cpu, rss in results:
                ratio = packed / base[1] if base[1] else float("nan")
                speed = cpu / base[2] if base[2] > 0 else float("nan")
                print(f"  {label:16} {packed:>10} {ratio:>12.3f} {speed:>12.2f} {rss:>8}")
            sys.stdout.flush()
    finally:
        shutil.rmtree(work)
    print(f"\npeak resident memory of plov: {peak} KB")


if __name__ == "__main__":
    main()
