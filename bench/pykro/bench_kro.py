"""The package kro against the C API, at 256 KiB blocks on a virtual drive.

Each round runs the C baseline (c_baseline, which times its own passes) and
then the same passes from Python on a fresh drive: write, readinto (into one
reused buffer) and read (a new bytes object per block). Printed per pass:
the medians, and Python's throughput as a ratio of C's (target: at least
0.9).

    python3 bench_kro.py C_BASELINE KRO_VDRIVE_PROGRAM [--blocks N] [--rounds N]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

import kro

BLOCK = 256 * 1024


def fresh_drive(program, directory):
    subprocess.run([program, "rm", directory, "0"], stderr=subprocess.DEVNULL)
    subprocess.run([program, "create", directory, "0"], check=True)


def c_round(baseline, blocks):
    out = subprocess.run([baseline, str(blocks)], check=True, capture_output=True, text=True)
    times = dict(line.split() for line in out.stdout.splitlines())
    return float(times["write"]), float(times["read"])


def python_round(blocks):
    block = b"\x5a" * BLOCK
    with kro.open("/dev/nst0") as tape:
        tape.rewind()
        start = time.perf_counter()
        for _ in range(blocks):
            tape.write(block)
        write = time.perf_counter() - start
        tape.write_filemark()

        tape.rewind()
        into = bytearray(BLOCK)
        start = time.perf_counter()
        for _ in range(blocks):
            tape.readinto(into)
        readinto = time.perf_counter() - start

        tape.rewind()
        start = time.perf_counter()
        for _ in range(blocks):
            tape.read(BLOCK)
        read = time.perf_counter() - start
    return write, readinto, read


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("baseline")
    parser.add_argument("vdrive_program")
    parser.add_argument("--blocks", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="kro_bench_") as directory:
        os.environ["KRO_VDRIVE"] = directory
        c_times = {"write": [], "read": []}
        py_times = {"write": [], "readinto": [], "read": []}
        for _ in range(args.rounds):
            fresh_drive(args.vdrive_program, directory)
            c_write, c_read = c_round(args.baseline, args.blocks)
            c_times["write"].append(c_write)
            c_times["read"].append(c_read)
            fresh_drive(args.vdrive_program, directory)
            for name, seconds in zip(("write", "readinto", "read"), python_round(args.blocks)):
                py_times[name].append(seconds)

    mib = args.blocks * BLOCK / (1 << 20)
    print(f"{args.blocks} blocks of 256 KiB ({mib:.0f} MiB) a pass, median of {args.rounds} rounds")
    print(f"{'pass':10} {'C MiB/s':>10} {'Python MiB/s':>13} {'ratio':>7}")
    for name, c_name in (("write", "write"), ("readinto", "read"), ("read", "read")):
        c = statistics.median(c_times[c_name])
        py = statistics.median(py_times[name])
        print(f"{name:10} {mib / c:10.0f} {mib / py:13.0f} {c / py:7.2f}")


if __name__ == "__main__":
    main()
