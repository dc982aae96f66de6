#!/usr/bin/env python3
"""The processor time of one `kro metrics` over 64 virtual drives.

Usage: bench_metrics.py KRO KRO_VDRIVE KRO_TEST [--drives N] [--runs N]

Makes N virtual drives (LTO-9, LTO-5, LTO-7 half height, DLT7000 and AIT-2
in turn) in a temporary directory, each with a tape written and read so
that its counters are not all zero and, on the drives that keep them, two
TapeAlert flags raised; then collects them all with `kro metrics` several
times and prints the user and system time the collection took, the fastest
and the median run, and per drive. Target: under 1 s of processor time for
64 drives.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

PERSONAS = ["lto9", "lto5", "lto7hh", "dlt7000", "ait2"]
TAPEALERT = {"lto9", "lto5", "lto7hh"}
DATA = ("kro_open\nkro_rewind\nkro_write_tblock -nblocks 4 -bsize 32768\nkro_writefm\n"
        "kro_rewind\nkro_verify_tblock -nblocks 4\nkro_close\n")
TARGET_SECONDS = 1.0

parser = argparse.ArgumentParser()
parser.add_argument("kro")
parser.add_argument("kro_vdrive")
parser.add_argument("kro_test")
parser.add_argument("--drives", type=int, default=64)
parser.add_argument("--runs", type=int, default=9)
args = parser.parse_args()


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime, r.ru_stime


with tempfile.TemporaryDirectory() as scratch:
    env = dict(os.environ, KRO_VDRIVE=scratch)
    env.pop("KRO_TAPE", None)
    for n in range(args.drives):
        persona = PERSONAS[n % len(PERSONAS)]
        subprocess.run([args.kro_vdrive, "create", scratch, str(n), "--persona", persona],
                       check=True, capture_output=True)
        if persona in TAPEALERT:
            subprocess.run([args.kro_vdrive, "set", scratch, str(n), "tapealert=20,7"],
                           check=True, capture_output=True)
        subprocess.run([args.kro_test, "-f", "/dev/nst%d" % n], input=DATA.encode(), env=env,
                       check=True, capture_output=True)

    # Named: the host's listing stops at the 32nd tape node.
    devices = ["/dev/nst%d" % n for n in range(args.drives)]
    runs = []
    for _ in range(args.runs):
        user0, sys0 = children_cpu()
        wall0 = time.monotonic()
        done = subprocess.run([args.kro, "metrics", *devices], env=env, capture_output=True)
        wall = time.monotonic() - wall0
        user1, sys1 = children_cpu()
        if done.returncode != 0:
            sys.exit("kro metrics failed:\n" + done.stderr.decode())
        up = done.stdout.decode().count("kro_drive_up{")
        if up != args.drives:
            sys.exit("kro metrics reported %d drives of %d" % (up, args.drives))
        runs.append((user1 - user0 + sys1 - sys0, user1 - user0, sys1 - sys0, wall))

    runs.sort()
    fastest, median = runs[0], runs[len(runs) // 2]
    print("kro metrics over %d virtual drives, %d runs (%d bytes of metrics)"
          % (args.drives, args.runs, len(done.stdout)))
    for name, (cpu, user, system, wall) in (("fastest", fastest), ("median", median)):
        print("  %-8s processor %.3f s (user %.3f, system %.3f), %.2f ms per drive; elapsed %.3f s"
              % (name, cpu, user, system, 1000 * cpu / args.drives, wall))
    print("  target: under %.1f s of processor time: %s"
          % (TARGET_SECONDS, "met" if median[0] < TARGET_SECONDS else "NOT MET"))
