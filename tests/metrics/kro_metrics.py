#!/usr/bin/env python3
"""kro metrics on virtual drives.

Usage: kro_metrics.py GROUP KRO KRO_VDRIVE KRO_TEST SCHEMA

Every exposition kro prints is read back by a parser of the text format
(families together, HELP and TYPE before their samples, label values
unescaped) and must say what the --json document beside it says; promtool
checks it too (Debian's prometheus package; without promtool that check is
skipped with a message). With KRO_UPDATE_EXPECTED=1 the transcript
expected/GROUP.txt is written instead of compared.

Groups: drives (the exposition of drives of several models, TapeAlert
flags raised through the fault switch, an empty drive, a drive held by
another process, drives that cannot be read, names that need escaping),
counters (counters and flags that move between two collections), textfile
(--textfile: the file, its replacement, its failures).
"""
import json
import os
import re
import shutil
import stat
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
PROMTOOL = shutil.which("promtool")
with open(SCHEMA) as f:
    validator = jsonschema.Draft202012Validator(json.load(f))

failures = []


def fail(message):
    failures.append(message)


def expect(name, got, wanted):
    if got != wanted:
        fail("%s:\n  wanted %r\n  got    %r" % (name, wanted, got))


# ---- the text format, read back -------------------------------------------------

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"(,|$)')
UNESCAPE = {"\\\\": "\\", '\\"': '"', "\\n": "\n"}


def parse_exposition(text):
    """The families of an exposition: [(name, type, help, [(labels, value)])].
    Fails the test for a line the format does not allow."""
    families = []
    for line in text.splitlines():
        if line.startswith("# HELP "):
            name, _, help_text = line[7:].partition(" ")
            families.append([name, None, help_text.replace("\\n", "\n").replace("\\\\", "\\"), []])
        elif line.startswith("# TYPE "):
            name, _, kind = line[7:].partition(" ")
            if not families or families[-1][0] != name or families[-1][1] is not None:
                fail("TYPE %s not right after its HELP" % name)
                continue
            families[-1][1] = kind
        else:
            m = SAMPLE.match(line)
            if not m:
                fail("not a sample line: %r" % line)
                continue
            name, _, label_text, value = m.groups()
            if not families or families[-1][0] != name:
                fail("sample of %s outside its family" % name)
                continue
            labels = {}
            rest = label_text or ""
            while rest:
                lm = LABEL.match(rest)
                if not lm:
                    fail("labels that do not read: %r" % line)
                    break
                labels[lm.group(1)] = re.sub(r'\\.', lambda e: UNESCAPE[e.group(0)], lm.group(2))
                rest = rest[lm.end():]
            families[-1][3].append((labels, float(value)))
    names = [f[0] for f in families]
    if len(set(names)) != len(names):
        fail("a family twice: %s" % names)
    return families


def families_of_document(doc):
    return [[f["name"], f["type"], f["help"], [(s["labels"], float(s["value"])) for s in f["samples"]]]
            for f in doc["metrics"]]


def promtool_check(text, what):
    if PROMTOOL is None:
        return
    done = subprocess.run([PROMTOOL, "check", "metrics"], input=text.encode(), capture_output=True)
    if done.returncode != 0:
        fail("promtool check metrics on %s:\n%s%s" % (what, done.stdout.decode(), done.stderr.decode()))


class Rig:
    """Virtual drives in a temporary directory."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.dir = os.path.join(scratch, "drives")
        os.mkdir(self.dir)
        self.env = dict(os.environ, KRO_VDRIVE=self.dir)
        self.env.pop("KRO_TAPE", None)

    def vdrive(self, *args):
        subprocess.run([KRO_VDRIVE, *args[:1], self.dir, *args[1:]], check=True,
                       capture_output=True, env=self.env)

    def create(self, n, persona, *settings, options=()):
        self.vdrive("create", str(n), "--persona", persona, *options)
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
        """A kro_test that keeps the drive open until its input ends."""
        p = subprocess.Popen([KRO_TEST, "-f", node], stdin=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=self.env)
        p.stdin.write(b"kro_open\nkro_rewind\nkro_write_tblock -nblocks 1 -bsize 1024\n"
                      b"kro_echo held\n")
        p.stdin.flush()
        for line in p.stderr:
            if line.strip() == b"held":
                break
        return p

    def metrics(self, *args):
        """One collection, text and JSON: the families, checked every way;
        and the text for the transcript."""
        status, text, stderr = self.kro(["metrics", *args])
        expect("kro metrics %s: status and standard error" % " ".join(args), (status, stderr), (0, ""))
        promtool_check(text, "kro metrics " + " ".join(args))
        families = parse_exposition(text)
        status, out, stderr = self.kro(["--json", "metrics", *args])
        doc = json.loads(out)
        for error in validator.iter_errors(doc):
            fail("kro --json metrics: %s at %s" % (error.message, "/".join(map(str, error.path))))
        # The two collections differ only in their time.
        if families_of_document(doc)[1:] != families[1:]:
            fail("kro metrics %s: the text and the document differ:\n%s\n%s"
                 % (" ".join(args), text, json.dumps(doc, indent=1)))
        return families, text

    def transcript(self, text):
        return re.sub(r"^kro_collection_timestamp_seconds .*$", "kro_collection_timestamp_seconds T",
                      text, flags=re.M).replace(self.dir, "$KRO_VDRIVE")


def samples(families, name):
    for f in families:
        if f[0] == name:
            return f[3]
    return []


def by_device(families, name, **labels):
    """{device: value} of a family's samples that carry the given labels."""
    return {l["device"]: v for l, v in samples(families, name)
            if all(l.get(k) == w for k, w in labels.items())}


SOME_DATA = ("kro_open\nkro_rewind\nkro_write_tblock -nblocks 6 -bsize 32768\nkro_writefm\n"
             "kro_rewind\nkro_verify_tblock -nblocks 6\nkro_close\n")


# ---- groups -------------------------------------------------------------------

def drives(rig):
    rig.create(0, "lto9", "tapealert=20,4,19,50")
    rig.create(1, "lto5", "recoveries=2")
    rig.create(2, "dlt7000")
    rig.create(3, "exb8505")
    rig.create(4, "ait2")
    rig.create(5, "lto7hh", "unload")
    rig.create(6, "lto9", "busy=1")
    rig.create(7, "lto9", options=("--vendor", 'Q"X\\Y', "--serial", "S\\1"))
    for n in range(5):
        rig.kro_test("/dev/nst%d" % n, SOME_DATA)
    holder = rig.holder("/dev/nst4")
    try:
        families, text = rig.metrics()
        transcript = "$ kro metrics\n" + rig.transcript(text)
        named, text = rig.metrics("/dev/nst9", "/dev/st1", "/dev/nst1", "/dev/nst0")
        transcript += "\n$ kro metrics /dev/nst9 /dev/st1 /dev/nst1 /dev/nst0\n" + rig.transcript(text)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)

    expect("every drive is in the exposition, the busy one as not readable",
           by_device(families, "kro_drive_up"),
           {"/dev/nst%d" % n: (0.0 if n == 6 else 1.0) for n in range(8)})
    reasons = [l for l, v in samples(families, "kro_drive_up") if v == 0]
    expect("the reason a drive cannot be read", [(l["code"], "reason" in l) for l in reasons],
           [("KRO_EBUSY", True)])
    expect("a drive another process holds is read, and busy", by_device(families, "kro_drive_busy")["/dev/nst4"],
           1.0)
    expect("the raised TapeAlert flags, one series each",
           sorted((l["device"], l["flag"], l["name"], l["severity"])
                  for l, _ in samples(families, "kro_drive_tapealert_raised")),
           [("/dev/nst0", "19", "Nearing media life", "information"),
            ("/dev/nst0", "20", "Cleaning required", "critical"),
            ("/dev/nst0", "4", "Media", "critical"),
            ("/dev/nst0", "50", "Lost statistics", "warning")])
    expect("cleaning needed", by_device(families, "kro_drive_cleaning_needed")["/dev/nst0"], 1.0)
    expect("bytes written, as the drives count them",
           {d: v for d, v in by_device(families, "kro_drive_written_bytes_total").items()
            if d in ("/dev/nst0", "/dev/nst1")},
           {"/dev/nst0": 196608.0, "/dev/nst1": 196608.0})
    expect("the empty drive: no tape, no cartridge",
           (by_device(families, "kro_tape_loaded")["/dev/nst5"],
            "/dev/nst5" in by_device(families, "kro_cartridge_info")), (0.0, False))
    expect("names that need escaping read back as they were given",
           [(l.get("vendor"), l.get("serial")) for l, _ in samples(families, "kro_drive_info")
            if l["device"] == "/dev/nst7"], [('Q"X\\Y', "S\\1")])
    # Named drives: in their order, each once whatever name it is given
    # by, a missing one as not readable.
    expect("named drives", [(l["device"], v) for l, v in samples(named, "kro_drive_up")],
           [("/dev/nst9", 0.0), ("/dev/nst1", 1.0), ("/dev/nst0", 1.0)])
    expect("a missing drive's code", samples(named, "kro_drive_up")[0][0]["code"], "KRO_ENOENT")
    return transcript


def counters(rig):
    rig.create(0, "lto9", "recoveries=3")
    rig.create(1, "lto5")
    before, _ = rig.metrics()
    rig.kro_test("/dev/nst0", SOME_DATA)
    rig.kro_test("/dev/nst1", SOME_DATA)
    rig.vdrive("set", "1", "tapealert=3,20")
    after, _ = rig.metrics()
    moved = lambda name, **labels: {
        d: by_device(after, name, **labels)[d] - v for d, v in by_device(before, name, **labels).items()}
    expect("bytes written between the collections", moved("kro_drive_written_bytes_total"),
           {"/dev/nst0": 196608.0, "/dev/nst1": 196608.0})
    expect("bytes read between the collections", moved("kro_drive_read_bytes_total"),
           {"/dev/nst0": 196608.0, "/dev/nst1": 196608.0})
    expect("corrected write errors between the collections",
           moved("kro_drive_corrected_errors_total", direction="write"), {"/dev/nst0": 2.0, "/dev/nst1": 0.0})
    expect("flags raised after the first collection",
           [(l["device"], l["flag"]) for l, _ in samples(after, "kro_drive_tapealert_raised")],
           [("/dev/nst1", "3"), ("/dev/nst1", "20")])
    expect("cleaning needed before and after", (by_device(before, "kro_drive_cleaning_needed"),
                                                by_device(after, "kro_drive_cleaning_needed")),
           ({"/dev/nst0": 0.0, "/dev/nst1": 0.0}, {"/dev/nst0": 0.0, "/dev/nst1": 1.0}))
    if samples(after, "kro_collection_timestamp_seconds")[0][1] < samples(
            before, "kro_collection_timestamp_seconds")[0][1]:
        fail("the second collection's time is before the first's")
    rig.vdrive("set", "1", "tapealert=none")
    cleared, _ = rig.metrics()
    expect("flags cleared", samples(cleared, "kro_drive_tapealert_raised"), [])
    return ""


def textfile(rig):
    rig.create(0, "lto9", "tapealert=20")
    rig.create(1, "dlt7000")
    out = os.path.join(rig.scratch, "textfile")
    os.mkdir(out)
    status, stdout, stderr = rig.kro(["metrics", "--textfile", out])
    expect("--textfile: status, standard output and error", (status, stdout, stderr), (0, "", ""))
    path = os.path.join(out, "kro.prom")
    with open(path) as f:
        first = f.read()
    expect("--textfile: the file is all there is in the directory", os.listdir(out), ["kro.prom"])
    expect("--textfile: readable by the collector's user",
           stat.S_IMODE(os.stat(path).st_mode), 0o644)
    _, text = rig.metrics()
    expect("--textfile: the file holds what standard output would", rig.transcript(first),
           rig.transcript(text))
    promtool_check(first, "the textfile")
    # A second collection replaces the file: a reader holding the first
    # one open still reads it whole.
    with open(path) as reader:
        rig.vdrive("set", "0", "tapealert=none")
        status, _, _ = rig.kro(["metrics", "--textfile", out])
        expect("--textfile again: status", status, 0)
        expect("the old file, read after its replacement", reader.read(), first)
    with open(path) as f:
        expect("the new file has no flag", "kro_drive_tapealert_raised" in f.read(), False)
    status, stdout, _ = rig.kro(["--json", "metrics", "--textfile", out])
    expect("--json with --textfile names the file", json.loads(stdout).get("textfile"), path)

    # A file that cannot be replaced is a failure, and leaves nothing behind.
    blocked = os.path.join(rig.scratch, "blocked")
    os.makedirs(os.path.join(blocked, "kro.prom", "inside"))
    status, stdout, stderr = rig.kro(["metrics", "--textfile", blocked])
    transcript = "$ kro metrics --textfile $DIR (kro.prom a directory)\n%sstderr: %s[exit %d]\n" % (
        stdout, re.sub(r"\.kro\.prom\.\w{6}", ".kro.prom.XXXXXX", stderr.replace(blocked, "$DIR")), status)
    expect("a textfile that cannot be replaced leaves no temporary file", sorted(os.listdir(blocked)),
           ["kro.prom"])
    status, doc = rig.kro(["--json", "metrics", "--textfile", blocked])[:2]
    expect("its failure in the document", (status, json.loads(doc)["error"]["code"]), (1, "textfile"))
    for args in (["--textfile", os.path.join(rig.scratch, "missing")], ["--textfile", path], ["--textfile"]):
        status, stdout, stderr = rig.kro(["metrics", *args])
        transcript += "\n$ kro metrics %s\n%sstderr: %s[exit %d]\n" % (
            " ".join(args).replace(rig.scratch, "$SCRATCH"), stdout,
            stderr.replace(rig.scratch, "$SCRATCH"), status)
    return transcript


CONTRIB = os.path.join(HERE, "..", "..", "contrib")


def unknown_metrics(text):
    """The metric names in text that kro metrics does not write."""
    with open(os.path.join(os.path.dirname(SCHEMA), "cmd_metrics.cpp")) as f:
        known = set(re.findall(r'\{"(kro_[a-z0-9_]+)",', f.read()))
    return sorted(set(re.findall(r"\bkro_[a-z0-9_]+", text)) - known)


def rules(rig):
    """The alerting rules of contrib/prometheus: valid, firing as
    rules_test.yml expects on series shaped as kro writes them, and naming
    only metrics kro has."""
    path = os.path.join(CONTRIB, "prometheus", "kro.rules.yml")
    with open(path) as f:
        expect("metrics the rules name that kro does not write", unknown_metrics(f.read()), [])
    if PROMTOOL is None:
        return ""
    for args in (["check", "rules", path], ["test", "rules", os.path.join(HERE, "rules_test.yml")]):
        done = subprocess.run([PROMTOOL, *args], capture_output=True, cwd=HERE)
        if done.returncode != 0:
            fail("promtool %s:\n%s%s" % (" ".join(args[:2]), done.stdout.decode(), done.stderr.decode()))
    return ""


def dashboard(rig):
    """The Grafana dashboard of contrib/grafana: a JSON document whose
    panels ask Prometheus in valid PromQL for metrics kro writes."""
    with open(os.path.join(CONTRIB, "grafana", "kro-tape-drives.json")) as f:
        board = json.load(f)
    queries = [t["expr"] for p in board["panels"] for t in p["targets"]]
    queries += [v["definition"] for v in board["templating"]["list"]]
    expect("panels without a query", [p["title"] for p in board["panels"] if not p.get("targets")], [])
    expect("metrics the dashboard asks for that kro does not write", unknown_metrics("\n".join(queries)), [])
    ids = [p["id"] for p in board["panels"]]
    expect("panel ids, each once", len(set(ids)), len(ids))
    if PROMTOOL is None:
        return ""
    # promtool checks PromQL in rule files: every panel's query becomes a
    # recording rule, with the dashboard's variables matching everything.
    path = os.path.join(rig.scratch, "dashboard.rules.yml")
    with open(path, "w") as f:
        f.write("groups:\n  - name: dashboard\n    rules:\n")
        for n, q in enumerate(t["expr"] for p in board["panels"] for t in p["targets"]):
            f.write("      - record: dashboard_query_%d\n        expr: %s\n"
                    % (n, json.dumps(q.replace("$instance", ".*").replace("$device", ".*"))))
    done = subprocess.run([PROMTOOL, "check", "rules", path], capture_output=True)
    if done.returncode != 0:
        fail("the dashboard's queries:\n%s%s" % (done.stdout.decode(), done.stderr.decode()))
    return ""


GROUPS = {"drives": drives, "counters": counters, "textfile": textfile, "rules": rules,
          "dashboard": dashboard}

if PROMTOOL is None:
    print("promtool not found: the exposition is not checked by promtool "
          "(Debian's prometheus package has it; .ci/run installs it)")
with tempfile.TemporaryDirectory() as scratch:
    got = GROUPS[GROUP](Rig(scratch))

if got:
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
