#!/usr/bin/env python3
"""kro, the administrator's command line, on virtual drives.

Usage: kro_cli.py GROUP KRO KRO_VDRIVE KRO_TEST SCHEMA

Runs the subcommands of one group of cases on virtual drives made afresh
and compares what they print (standard output, standard error, exit
status) with the transcript expected/GROUP.txt. Every subcommand also runs
with --json; each document must follow the schema (SCHEMA, checked with
python3-jsonschema) and agree with the text it was made beside. With
KRO_UPDATE_EXPECTED=1 the transcript is written instead of compared.

Groups: personas (every subcommand on LTO-9, LTO-5, DLT7000, Exabyte 8505
and AIT-2 drives), states (TapeAlert flags raised, an empty drive, a busy
drive, a missing device), partitions (making partitions and locating in
them), usage (help and command lines that are not understood).
"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is needed to check kro's JSON documents (.ci/run installs it)")

GROUP, KRO, KRO_VDRIVE, KRO_TEST, SCHEMA = sys.argv[1:6]
KRO, KRO_VDRIVE, KRO_TEST = (os.path.abspath(p) for p in (KRO, KRO_VDRIVE, KRO_TEST))
HERE = os.path.dirname(os.path.abspath(__file__))
with open(SCHEMA) as f:
    validator = jsonschema.Draft202012Validator(json.load(f))

failures = []


def fail(message):
    failures.append(message)


class Rig:
    """Virtual drives in a temporary directory."""

    def __init__(self, scratch):
        self.dir = os.path.join(scratch, "drives")
        os.mkdir(self.dir)
        self.env = dict(os.environ, KRO_VDRIVE=self.dir)
        self.env.pop("KRO_TAPE", None)

    def vdrive(self, *args):
        subprocess.run([KRO_VDRIVE, *args[:1], self.dir, *args[1:]], check=True,
                       capture_output=True, env=self.env)

    def create(self, n, persona, *settings):
        self.vdrive("create", str(n), "--persona", persona)
        if settings:
            self.vdrive("set", str(n), *settings)

    def kro(self, args):
        done = subprocess.run([KRO, *args], capture_output=True, env=self.env, timeout=120)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def kro_test(self, node, script):
        done = subprocess.run([KRO_TEST, "-f", node], input=script.encode(), capture_output=True,
                              env=self.env, timeout=120)
        if done.returncode != 0:
            fail("kro_test on %s failed:\n%s" % (node, done.stderr.decode()))

    def holder(self, node):
        """A kro_test that writes a block and keeps the drive open until its
        input ends: the drive is busy for everyone else meanwhile."""
        p = subprocess.Popen([KRO_TEST, "-f", node], stdin=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=self.env)
        p.stdin.write(b"kro_open\nkro_rewind\nkro_write_tblock -nblocks 1 -bsize 1024\n"
                      b"kro_echo held\n")
        p.stdin.flush()
        for line in p.stderr:
            if line.strip() == b"held":
                break
        return p


def transcript_of(rig, cases):
    """Runs each case in text and in JSON; the text goes into the transcript."""
    out = []
    for args in cases:
        status, stdout, stderr = rig.kro(args)
        text = stdout + "".join("stderr: %s\n" % line for line in stderr.splitlines())
        out.append("$ kro %s\n%s[exit %d]\n" % (" ".join(args), text, status))
        if status == 2 or "--help" in args or (args and args[0] in ("help", "--version")):
            continue
        check_json(rig, args, status, stderr)
    return "\n".join(out).replace(rig.dir, "$KRO_VDRIVE")


def check_json(rig, args, text_status, text_stderr):
    name = "kro --json " + " ".join(args)
    status, stdout, stderr = rig.kro(["--json", *args])
    if status != text_status or stderr != text_stderr:
        fail("%s: status %d and standard error %r, the text gave %d and %r"
             % (name, status, stderr, text_status, text_stderr))
    try:
        doc = json.loads(stdout)
    except ValueError as e:
        fail("%s: not one JSON document (%s):\n%s" % (name, e, stdout))
        return
    for error in validator.iter_errors(doc):
        fail("%s: %s at %s" % (name, error.message, "/".join(map(str, error.path))))
    if (status == 0) == ("error" in doc):
        fail("%s: exit status %d with %s error in the document" % (name, status,
                                                                     "an" if "error" in doc else "no"))
    return doc


def json_of(rig, args):
    status, stdout, _ = rig.kro(["--json", *args])
    return status, json.loads(stdout) if stdout else None


def expect(name, got, wanted):
    if got != wanted:
        fail("%s:\n  wanted %r\n  got    %r" % (name, wanted, got))


# ---- groups -------------------------------------------------------------------

PERSONAS = [(0, "lto9"), (1, "lto5"), (2, "dlt7000"), (3, "exb8505"), (4, "ait2")]
PER_DRIVE = ["status", "info", "health", "cartridge", "logs", "partitions"]


# Two files written, then read back, so that the drives' counters move; the
# tape is left at its beginning.
SOME_DATA = ("kro_open\nkro_rewind\nkro_write_tblock -nblocks 6 -bsize 32768\nkro_writefm\n"
             "kro_write_tblock -nblocks 2 -bsize 4096\nkro_write2fm\nkro_rewind\n"
             "kro_verify_tblock -nblocks 6\nkro_rewind\nkro_close\n")


def personas(rig):
    for n, persona in PERSONAS:
        rig.create(n, persona)
        rig.kro_test("/dev/nst%d" % n, SOME_DATA)
    cases = [["drives"]]
    for n, _ in PERSONAS:
        cases += [[sub, "/dev/nst%d" % n] for sub in PER_DRIVE]
    cases += [["logs", "/dev/nst0", "--page", "0x2E", "--raw"], ["logs", "/dev/nst1", "--page", "23"]]
    text = transcript_of(rig, cases)
    # The documents say what the drives are, each in its own words.
    status, doc = json_of(rig, ["drives"])
    expect("drives: products", [d["product"] for d in doc["drives"]],
           ["ULT3580-TD9", "Ultrium 5-SCSI", "DLT7000", "EXB-8505", "SDX-500C"])
    status, doc = json_of(rig, ["logs", "/dev/nst0", "--page", "0x17"])
    params = {p["name"]: p for p in doc["pages"][0]["parameters"]}
    expect("volume statistics: a text parameter", params["Volume serial number"]["value"], "VC000000")
    expect("volume statistics: its format", params["Volume serial number"]["format"], "text")
    return text


def states(rig):
    rig.create(0, "lto9", "tapealert=20,4,19,50,7")
    rig.create(1, "lto5", "unload")
    rig.create(2, "lto9")
    rig.create(3, "lto9", "busy=1")
    rig.create(4, "dlt7000")
    # A tape written and left standing after its first file, then
    # write-protected.
    rig.kro_test("/dev/nst4", "kro_open\nkro_rewind\nkro_write_tblock -nblocks 3 -bsize 4096\n"
                 "kro_writefm\nkro_write_tblock -nblocks 2 -bsize 4096\nkro_write2fm\n"
                 "kro_rewind\nkro_skip_fm 1\nkro_close\n")
    rig.vdrive("set", "4", "protect=1")
    holder = rig.holder("/dev/nst2")
    try:
        cases = [["health", "/dev/nst0"],
                 ["status", "/dev/nst1"], ["health", "/dev/nst1"], ["cartridge", "/dev/nst1"],
                 ["status", "/dev/nst2"], ["drives"],
                 ["status", "/dev/nst3"], ["health", "/dev/nst3"],
                 ["status", "/dev/nst4"],
                 ["status", "/dev/nst9"], ["info", "/dev/nst9"], ["health", "/dev/nst9"],
                 ["status", "/tmp/not-a-tape"]]
        text = transcript_of(rig, cases)
        status, doc = json_of(rig, ["status", "/dev/nst2"])
        expect("a drive held by another process: busy", doc["busy"], True)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    status, doc = json_of(rig, ["health", "/dev/nst0"])
    expect("TapeAlert: the gravest first, then by number",
           [(f["flag"], f["severity"]) for f in doc["tapealert"]],
           [(4, "critical"), (20, "critical"), (7, "warning"), (50, "warning"),
            (19, "information")])
    status, doc = json_of(rig, ["status", "/dev/nst9"])
    expect("a missing device: the failure's code", (status, doc["error"]["code"]), (1, "KRO_ENOENT"))
    return text


def partitions(rig):
    rig.create(0, "lto5")
    rig.create(1, "ait2")
    rig.create(2, "dlt7000")
    rig.kro_test("/dev/nst0", "kro_open\nkro_rewind\nkro_write_tblock -nblocks 4 -bsize 2048\n"
                 "kro_write2fm\nkro_close\n")
    cases = [["partition", "/dev/nst0", "20G", "rest"],
             ["partitions", "/dev/nst0"],
             ["locate", "/dev/nst0", "0", "--partition", "1"],
             ["status", "/dev/nst0"],
             ["locate", "/dev/nst0", "0", "-p", "0"],
             ["partition", "/dev/nst0", "1000", "2000", "rest"],
             ["partition", "/dev/nst1", "1GB", "rest"],
             ["partitions", "/dev/nst1"],
             ["partitions", "/dev/nst2"],
             ["partition", "/dev/nst2", "1G", "rest"]]
    return transcript_of(rig, cases)


def usage(rig):
    rig.create(0, "lto9")
    cases = [[], ["--version"], ["help", "health"], ["help", "partition"], ["help", "nothing"],
             ["bogus"], ["status"], ["status", "/dev/nst0", "extra"],
             ["logs", "/dev/nst0", "--page", "64"], ["logs", "/dev/nst0", "--page", "x"],
             ["partition", "/dev/nst0", "rest", "1G"], ["partition", "/dev/nst0", "12Q"],
             ["partition", "/dev/nst0"], ["locate", "/dev/nst0", "-1"],
             ["--debug", "9", "drives"]]
    text = transcript_of(rig, cases)
    # -h and --help print the help on standard output and succeed, before
    # or after the subcommand.
    for args in (["--help"], ["-h"], ["health", "--help"], ["help"]):
        status, stdout, stderr = rig.kro(args)
        expect("kro %s: status and standard error" % " ".join(args), (status, stderr), (0, ""))
        if "Usage:" not in stdout and "kro" not in stdout:
            fail("kro %s: no help on standard output:\n%s" % (" ".join(args), stdout))
    # --help and the bash completion offer every subcommand.
    status, stdout, _ = rig.kro(["--help"])
    completion = os.path.join(os.path.dirname(SCHEMA), "kro.bash")
    offered = subprocess.run(
        ["bash", "-c", 'source "$1"; COMP_WORDS=(kro ""); COMP_CWORD=1; _kro; echo "${COMPREPLY[@]}"',
         "bash", completion], capture_output=True, text=True).stdout.split()
    for sub in ("drives", "status", "info", "health", "cartridge", "logs", "partitions",
                "partition", "locate", "metrics"):
        if sub not in stdout:
            fail("kro --help does not list %s" % sub)
        if sub not in offered:
            fail("the bash completion does not offer %s" % sub)
    # Options go after the subcommand as well as before it.
    expect("--json after the subcommand", rig.kro(["drives", "--json"])[1], rig.kro(["--json", "drives"])[1])
    return text


GROUPS = {"personas": personas, "states": states, "partitions": partitions, "usage": usage}

with tempfile.TemporaryDirectory() as scratch:
    got = GROUPS[GROUP](Rig(scratch))

expected_path = os.path.join(HERE, "expected", GROUP + ".txt")
if os.environ.get("KRO_UPDATE_EXPECTED"):
    os.makedirs(os.path.dirname(expected_path), exist_ok=True)
    with open(expected_path, "w") as f:
        f.write(got)
else:
    try:
        with open(expected_path) as f:
            wanted = f.read()
    except FileNotFoundError:
        wanted = None
    if wanted != got:
        import difflib
        diff = "".join(difflib.unified_diff((wanted or "").splitlines(True), got.splitlines(True),
                                            "expected/%s.txt" % GROUP, "kro's output"))
        fail("the output differs from expected/%s.txt (KRO_UPDATE_EXPECTED=1 rewrites it):\n%s"
             % (GROUP, diff))

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
