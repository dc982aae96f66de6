#!/usr/bin/env python3
"""kro_suid's command line, standard output and exit statuses.

Usage: command_line.py KRO_SUID KRO_VDRIVE

Run as root (not set-user-id), so the helper serves the virtual drive
named by KRO_VDRIVE.
"""
import os
import subprocess
import sys
import tempfile

KRO_SUID, KRO_VDRIVE = (os.path.abspath(p) for p in sys.argv[1:3])
USAGE_START = "usage: kro_suid [-w] -s basename\t # print stats\n"
USAGE_END = "       kro_suid -A flag basename     # Special AIT init\n"
failures = []


def check(name, got, wanted):
    if got != wanted:
        failures.append("%s:\n  wanted %r\n  got    %r" % (name, wanted, got))


def run(args, drives, stdin=b""):
    env = {"PATH": os.environ.get("PATH", ""), "KRO_VDRIVE": drives}
    done = subprocess.run([KRO_SUID] + args, input=stdin, capture_output=True, env=env,
                          timeout=60)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def usage_errors(drives):
    cases = [
        [],
        ["-s"],
        ["s", "/dev/nst0"],                    # the first argument must begin with "-"
        ["-x", "-w"],                          # prefixes only
        ["-x", "-q", "/dev/nst0"],             # unknown letter after a prefix
        ["-s", "/dev/nst0", "/dev/nst1"],      # one base name too many
        ["-b", "/dev/nst0"],                   # number missing
        ["-L", "100", "/dev/nst0"],            # partition missing
        ["-b", "12x", "/dev/nst0"],            # not a number
        ["-b", "", "/dev/nst0"],
        ["-l", "0x10", "/dev/nst0"],
        ["-C", "99999999999", "/dev/nst0"],    # out of range
        ["-h"],
        ["-sXYZ", "/dev/nst0"],                # a letter is "-" and one character, exactly
        ["-x", "xs", "/dev/nst0"],
        ["-xw", "-s", "/dev/nst0"],
    ]
    for args in cases:
        status, out, err = run(args, drives)
        name = "kro_suid %s" % " ".join(args)
        check(name + ": status", status, 255)
        check(name + ": standard output", out, "")
        check(name + ": usage", err.startswith(USAGE_START) and err.endswith(USAGE_END), True)
        check(name + ": usage lines", err.count("\n"), 11)


def operations(drives):
    # (arguments, status, standard output, or a test of it)
    report_ok = "0\nOk\n"
    cases = [
        (["-i", "/dev/nst0"], 0, "VDRIVE\n" + report_ok),
        (["-s", "/dev/nst0"], 0, lambda out: "- is -\n" in out and out.endswith("- is -\n" + report_ok)),
        (["-w", "-s", "/dev/nst0"], 0, lambda out: out.endswith("- is -\n" + report_ok)),
        # The trace and the identification's statistics go to standard
        # error: standard output holds the data part and the report alone.
        (["-x", "-s", "/dev/nst0"], 0,
         lambda out: out.startswith("KRO_VENDOR_ID is ") and out.endswith("- is -\n" + report_ok)),
        (["-v", "/dev/nst0"], 0, lambda out: out.startswith("12\n")),      # blank tape
        (["-b", "1024", "/dev/nst0"], 0, report_ok),
        (["-C", "+0", "/dev/nst0"], 0, report_ok),
        # Drives that cannot be opened or may not be used: "-1", then the
        # code and the message.
        (["-s", "/dev/nst5"], 1, "-1\n8\nkro_suid: no device file /dev/nst5\n\n"),
        (["-s", "/etc/passwd"], 1,
         "-1\n4\nkro_suid: the device name is not a plain name under /dev\n\n"),
        (["-s", "/dev/../etc/passwd"], 1,
         "-1\n4\nkro_suid: the device name is not a plain name under /dev\n\n"),
        (["-s", "/dev/nst0;id"], 1,
         "-1\n4\nkro_suid: the device name is not a plain name under /dev\n\n"),
        (["-s", "/dev/nst$(id)"], 1,
         "-1\n4\nkro_suid: the device name is not a plain name under /dev\n\n"),
        (["-s", "/dev/null"], 1, "-1\n21\nkro_suid: /dev/null is not a tape device\n\n"),
    ]
    for args, status, wanted in cases:
        got_status, out, err = run(args, drives)
        name = "kro_suid %s" % " ".join(args)
        check(name + ": status", got_status, status)
        if callable(wanted):
            check(name + ": standard output %r" % out, wanted(out), True)
        else:
            check(name + ": standard output", out, wanted)
    _, _, err = run(["-x", "-s", "/dev/nst0"], drives)
    check("-x: the identification's statistics on standard error", "stats at open are:\n" in err, True)


with tempfile.TemporaryDirectory() as drives:
    subprocess.run([KRO_VDRIVE, "create", drives, "0"], check=True, capture_output=True)
    usage_errors(drives)
    operations(drives)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
