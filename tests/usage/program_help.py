#!/usr/bin/env python3
"""Help and usage of the programs.

Usage: program_help.py KRO_TEST KRO_COPY KRO_VDRIVE

-h and --help print the usage on standard output and succeed; other usage
errors keep their text and status. kro_test's help command lists every
command with the usage line that the command's own -usage shows, and its
abbreviations select no other command.
"""
import os
import re
import subprocess
import sys
import tempfile

KRO_TEST, KRO_COPY, KRO_VDRIVE = (os.path.abspath(p) for p in sys.argv[1:4])
failures = []


def check(name, got, wanted):
    if got != wanted:
        failures.append("%s:\n  wanted %r\n  got    %r" % (name, wanted, got))


def run(program, args, stdin=b""):
    env = dict(os.environ)
    env.pop("KRO_TAPE", None)
    env.pop("KRO_VDRIVE", None)
    with tempfile.TemporaryDirectory() as scratch:
        done = subprocess.run([program] + args, input=stdin, capture_output=True, env=env,
                              cwd=scratch, timeout=60)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def program_options():
    test_usage = "Usage: kro_test -f <basename>\n"
    copy_usage = "Usage: kro_copy [-r] -i <input device> -o <output device>\n"
    vdrive_usage = "usage: kro_vdrive create DIR N"
    # (program, arguments, status, standard output begins with, standard error)
    cases = [
        (KRO_TEST, ["-h"], 0, test_usage + "Runs tape drive commands", ""),
        (KRO_TEST, ["--help"], 0, test_usage + "Runs tape drive commands", ""),
        (KRO_TEST, ["-f", "/dev/nst0", "-h"], 0, test_usage, ""),
        (KRO_TEST, ["-x"], 1, test_usage, "invalid option -- 'x'\n"),
        (KRO_COPY, ["-h"], 0, copy_usage + "Copies the tape", ""),
        (KRO_COPY, ["--help"], 0, copy_usage + "Copies the tape", ""),
        (KRO_COPY, ["-q"], 1, copy_usage, "invalid option -- 'q'\n"),
        (KRO_COPY, ["-i", "--help"], 1, "", "must specify an output device with -o\n"),
        (KRO_COPY, [], 1, "", "must specify an input device with -i\n"),
        (KRO_VDRIVE, ["-h"], 0, vdrive_usage, ""),
        (KRO_VDRIVE, ["--help"], 0, vdrive_usage, ""),
        (KRO_VDRIVE, [], 2, "", "kro_vdrive: no command\n" + vdrive_usage),
    ]
    for program, args, status, out_start, err in cases:
        name = "%s %s" % (os.path.basename(program), " ".join(args))
        got_status, out, got_err = run(program, args)
        check(name + ": status", got_status, status)
        check(name + ": standard output", out[:len(out_start)], out_start)
        if out_start and status == 1:
            check(name + ": whole standard output", out, out_start)
        # getopt names the program by its path; only the rest is compared.
        check(name + ": standard error", err in got_err if err else got_err == "", True)


def help_command():
    status, listing, err = run(KRO_TEST, [], b"help\n")
    check("help: status and standard error", (status, err), (0, ""))
    rows = re.findall(r"^  (\S+)(?: (.*))?$", listing, re.M)
    names = [name for name, _ in rows]
    check("help: every command listed once", len(names), len(set(names)))
    check("help: at least the commands of the table", len(names) >= 78, True)

    # Every command that answers -usage shows the keys that help lists.
    compared = 0
    for name, keys in rows:
        _, _, err = run(KRO_TEST, [], ("%s -usage\n" % name).encode())
        shown = re.search(r"^      Usage: %s(.*)$" % re.escape(name), err, re.M)
        if shown:
            compared += 1
            check("help of %s against its -usage" % name, keys or "", shown.group(1).lstrip())
    print("%d commands compared with their -usage" % compared)
    check("help: commands compared with -usage", compared >= 25, True)

    # help COMMAND describes one command; a beginning of a word, all it begins.
    script = "".join("help %s\n" % name for name in names)
    _, described, _ = run(KRO_TEST, [], script.encode())
    summaries = re.findall(r"^      (\S.*)$", described, re.M)
    check("help COMMAND: a description for every command", len(summaries), len(names))
    _, out, _ = run(KRO_TEST, [], b"help kro_skip\n")
    check("help with a beginning", re.findall(r"^  (\S+)", out, re.M),
          ["kro_skip_fm", "kro_skip_part", "kro_skip_rec", "kro_skip_to_double_fm"])
    status, out, err = run(KRO_TEST, [], b"help kro_nosuch\n")
    check("help of an unknown word", (out, err), ("", "command kro_nosuch not found \n"))

    # The abbreviations of help select help, and no other command begins
    # with any of them, so adding it changed no other abbreviation.
    for word in ("h", "he", "hel", "help"):
        _, out, err = run(KRO_TEST, [], ("%s kro_rewind\n" % word).encode())
        check("%s selects help" % word, (out.splitlines()[:1], err), (["  kro_rewind -async -status"], ""))
    check("no other command begins with h", [n for n in names if n.startswith("h")], ["help"])


program_options()
help_command()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
