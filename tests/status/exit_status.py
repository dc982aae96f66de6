#!/usr/bin/env python3
"""Exit statuses of one program, case by case, on virtual drives.

Usage: exit_status.py PROGRAM KRO_TEST KRO_VDRIVE PROGRAM_PATH

PROGRAM names the table to run (kro_test, kro_checktable, kro_random,
kro_vdrive). Every case runs in a fresh directory with a fresh virtual drive
0 (KRO_VDRIVE names it) and gives the exit status a script sees, and a piece
of standard error (or output) that shows the case failed the way it meant to.
"""
import os
import subprocess
import sys
import tempfile

PROGRAM = sys.argv[1]
KRO_TEST, KRO_VDRIVE, PATH = (os.path.abspath(p) for p in sys.argv[2:5])
failures = []


def run(args, stdin="", prepare=None):
    with tempfile.TemporaryDirectory() as scratch:
        drives = os.path.join(scratch, "drives")
        os.mkdir(drives)
        env = dict(os.environ)
        env.pop("KRO_TAPE", None)
        env["KRO_VDRIVE"] = drives
        subprocess.run([KRO_VDRIVE, "create", drives, "0"], check=True, capture_output=True)
        if prepare:
            prepare(drives)
        args = [a.replace("@SCRATCH@", scratch) for a in args]
        done = subprocess.run([PATH] + args, input=stdin.encode(), capture_output=True,
                              env=env, cwd=scratch, timeout=60)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def check_table(cases):
    """(name, arguments, standard input, preparation, status, text that standard
    error or output holds: "" for none wanted)"""
    for name, args, stdin, prepare, status, shows in cases:
        got_status, out, err = run(args, stdin, prepare)
        if got_status != status or shows not in out + err:
            failures.append("%s %s: %s\n  wanted status %d and %r\n  got status %d\n"
                            "  standard output %r\n  standard error %r"
                            % (PROGRAM, " ".join(args), name, status, shows, got_status, out, err))


def unloaded(drives):
    subprocess.run([KRO_VDRIVE, "set", drives, "0", "unload"], check=True, capture_output=True)


OPEN = "kro_open /dev/nst0\nkro_rewind\n"
WRITE_AND_VERIFY = (OPEN + "kro_write_tblock -nblocks 3\nkro_writefm\nkro_rewind\n"
                    "kro_verify_tblock -nblocks 3\nkro_verify_tblock -filemark\n")


def kro_test_cases():
    return [
        ("every command as expected", [], WRITE_AND_VERIFY + "kro_close\n", None, 0, ""),
        ("an expected failure", [], OPEN + "kro_skip_fm 1 -status kro_eblank\n", None, 0, ""),
        ("an exit word", [], OPEN + "exit\nkro_skip_fm 1\n", None, 0, ""),
        ("no input", [], "", None, 0, ""),
        ("help", ["-h"], "", None, 0, "Usage: kro_test"),
        ("an unexpected failure", [], OPEN + "kro_skip_fm 1\nkro_rewind\n", None, 1,
         "command failed with KRO_EBLANK, expected KRO_SUCCESS"),
        ("an unexpected failure before an exit word", [], OPEN + "kro_skip_fm 1\nexit\n", None, 1,
         "command failed with KRO_EBLANK"),
        ("an unexpected success", [], OPEN + "kro_rewind -status kro_eio\n", None, 1,
         "Command successful, but error KRO_EIO expected"),
        ("a verification that finds other data", [],
         OPEN + "kro_write_tblock -nblocks 2\nkro_rewind\nkro_verify_tblock -filemark\n", None, 1,
         "record is not a filemark"),
        ("a drive without a tape", [], "kro_open /dev/nst0\nkro_rewind\n", unloaded, 1,
         "command failed with KRO_ENOTAPE"),
        ("an unknown command", [], "kro_nosuch\n", None, 1, "command kro_nosuch not found"),
        ("an ambiguous command", [], "kro_s\n", None, 1, "command kro_s is not unique"),
        ("a bad argument", [], OPEN + "kro_skip_fm one\n", None, 1, "expected integer positional"),
        ("an unknown -status name", [], OPEN + "kro_rewind -status EIO\n", None, 1,
         "Invalid error code specified: EIO"),
        ("a line that cannot be split", [], 'kro_echo "open\n', None, 1, "could not split line"),
        ("past the error limit, the rest not run", [],
         "kro_max_error 1\n" + OPEN + "kro_skip_fm 1\nkro_skip_fm 1\n"
         "kro_echo not-reached\n", None, 1, "Maximum number of errors (1) exceeded"),
        ("an unknown option", ["-x"], "", None, 1, "Usage: kro_test"),
    ]


def kro_checktable_cases():
    return [
        ("the table checked", [], "", None, 0, "Stage 3: format string"),
        ("help", ["--help"], "", None, 0, "usage: kro_checktable"),
        ("an argument", ["-x"], "", None, 1, "usage: kro_checktable"),
    ]


def kro_random_cases():
    return [
        ("a script written", ["-f", "@SCRATCH@/script", "-s", "1"], "", None, 0, ""),
        ("help", ["-h"], "", None, 0, "Usage: kro_random -f <filename> [-s seed]"),
        ("an unknown option", ["-x"], "", None, 1, "Usage: kro_random -f <filename>"),
        ("no file named", [], "", None, 1, "Usage: kro_random -f <filename>"),
        ("a seed that is no number", ["-f", "@SCRATCH@/script", "-s", "x"], "", None, 1,
         "the seed must be a number"),
        ("a file that cannot be written", ["-f", "@SCRATCH@/no/script"], "", None, 1,
         "No such file or directory"),
    ]


def kro_vdrive_cases():
    return [
        ("a drive shown", ["show", "@SCRATCH@/drives", "0"], "", None, 0, "drive 0:"),
        ("a setting made", ["set", "@SCRATCH@/drives", "0", "protect=1"], "", None, 0, ""),
        ("help", ["--help"], "", None, 0, "usage: kro_vdrive create DIR N"),
        ("help after a command", ["show", "-h"], "", None, 0, "usage: kro_vdrive create DIR N"),
        ("no command", [], "", None, 2, "kro_vdrive: no command"),
        ("an unknown command", ["-x"], "", None, 2, "kro_vdrive: unknown command -x"),
        ("an unknown option", ["create", "@SCRATCH@/drives", "1", "--colour", "red"], "", None, 2,
         "kro_vdrive: unknown option --colour"),
        ("a drive that is not there", ["show", "@SCRATCH@/drives", "3"], "", None, 1,
         "kro_vdrive:"),
        ("a setting it does not know", ["set", "@SCRATCH@/drives", "0", "colour=red"], "", None,
         1, "kro_vdrive:"),
    ]


TABLES = {
    "kro_test": kro_test_cases,
    "kro_checktable": kro_checktable_cases,
    "kro_random": kro_random_cases,
    "kro_vdrive": kro_vdrive_cases,
}

check_table(TABLES[PROGRAM]())
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
