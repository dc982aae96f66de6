#!/usr/bin/env python3
"""kro's decoders against an independent one, value by value.

Usage: compare.py DECODER_CAPTURE DECODER_PERSONAS KRO_VDRIVE

For every drive model of the virtual drive (DECODER_PERSONAS lists them),
after real activity (24 MiB written and read back with a recovered error
every fifth block, TapeAlert flags raised where the model has them),
DECODER_CAPTURE saves the drive's replies to every query kro decodes and
kro's statistics of the same drive. sg3_utils (sg_inq, sg_vpd, sg_logs,
sg_read_attr) and sdparm decode the same bytes from the files. Every value
they show for which kro keeps a statistic must equal it (at the decoder's
resolution where it scales a value), and a reply they call truncated or
malformed fails the test. This keeps the models honest (the library learns
page shapes from them) as well as the decoders. The TapeAlert flags are
compared by parameter code: the decoder's name of each flag must be the
name kro's table gives that number.

A model made to answer damaged pages (CONTROLS) must fail: the decoders
must call those pages malformed, or the check has gone blind.

What these decoders cannot judge is left out, and listed at the end: the
mode parameter header and block descriptor (sdparm shows only the pages),
and vendor pages that sg3_utils knows for no maker or for another maker
(page 0x39 of LTO-1, 0x3C of the Exabyte drives, 0x20, 0x21 and 0x31 mode
pages). KNOWN lists disagreements that another change is to mend; they are
shown, not failed, and a KNOWN entry that no longer shows is reported so it
can go.

Exit status 77 (skipped) when a decoder program is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CAPTURE, PERSONAS, KRO_VDRIVE = (os.path.abspath(p) for p in sys.argv[1:4])

# The TapeAlert flags raised on the models that have them: 0x32 (Lost
# statistics) and 0x3C (WORM medium - overwrite attempted) are the flags a
# numbering one off would show.
ALERTS = {"lto9": "3,20,50,60", "lto7hh": "1,21,59", "lto5": "4,39,50"}

# Models whose replies are damaged on purpose, and the pages the decoders
# must call malformed there.
CONTROLS = {"lto1-badlogs": ["log page 0x02", "log page 0x31"]}

# Disagreements another change mends: (model, what). None at present.
KNOWN = set()

# What the decoders print when a reply does not hold together.
MALFORMED = re.compile(r"truncat|malformed|badly formed|too short|too long|less than|exceed|"
                       r"overflow|bad length|unexpected .*length|invalid .*response|"
                       r"^\s*short |try decoding anyway|perhaps try", re.IGNORECASE | re.MULTILINE)

# What the capture moves each way (decoder_capture's activity): the life
# totals a fresh cartridge must show, in either unit.
MOVED_BYTES = 192 * 131072
MOVED_MIB = MOVED_BYTES // 2 ** 20
MOVED_MB = MOVED_BYTES // 1000000

known_seen = set()
unjudged = set()


def decode(args, path):
    done = subprocess.run(args + [path], capture_output=True, text=True, timeout=60)
    text = done.stdout + done.stderr
    return done.returncode, text


def named_values(text, line_pattern):
    """Name to value of the lines that match (groups 1 and 2), the first
    occurrence of each name."""
    out = {}
    for line in text.splitlines():
        m = re.match(line_pattern, line)
        if m and m.group(1) not in out:
            out[m.group(1)] = m.group(2)
    return out


def fields(text):
    """'name: value' and 'name = value' lines."""
    return named_values(text, r"\s*(.+?)\s*(?::|=)\s*(.*?)\s*$")


def sdparm_fields(text):
    """sdparm's '  ACRONYM   value' lines."""
    return named_values(text, r"\s+([A-Z][A-Z0-9_]*)\s+(-?\d+)")


class Model:
    def __init__(self, name, out):
        self.name = name
        self.out = out
        self.stats = {}
        for line in self.read("stats").splitlines():
            key, _, value = line.partition(" ")
            self.stats[key] = value
        self.checked = 0
        self.failures = []

    def read(self, name):
        path = os.path.join(self.out, name)
        return open(path).read() if os.path.exists(path) else ""

    def has(self, name):
        return os.path.exists(os.path.join(self.out, name))

    def path(self, name):
        return os.path.join(self.out, name)

    def fail(self, what):
        self.failures.append(what)

    def same(self, what, kro_stat, expected, kro_value=None):
        """kro's statistic kro_stat (or kro_value) against the decoder's."""
        got = self.stats.get(kro_stat) if kro_value is None else kro_value
        self.checked += 1
        if got is None:
            self.fail(f"{what}: the decoder shows {expected!r}, kro has no {kro_stat}")
        elif str(got).strip() != str(expected).strip():
            self.fail(f"{what}: the decoder shows {expected!r}, kro's {kro_stat} is {got!r}")

    def expect(self, what, shown, expected):
        """A value the decoder shows against what the activity makes it."""
        self.checked += 1
        if str(shown).strip() != str(expected):
            self.fail(f"{what}: the decoder shows {shown!r}, {expected} expected")

    def judged(self, page, rc, text):
        if rc != 0 or MALFORMED.search(text):
            self.fail(f"{page}: the decoder calls the reply malformed (exit {rc}):\n{text}")
            return False
        return True

    def called_malformed(self, page):
        return any(f.startswith(f"{page}: the decoder calls the reply malformed")
                   for f in self.failures)


def number(text):
    m = re.match(r"\s*(0x[0-9a-fA-F]+|-?\d+)", text)
    return int(m.group(1), 0) if m else None


def kro_number(model, stat):
    value = model.stats.get(stat)
    try:
        return float(value)
    except (TypeError, ValueError):
        return None


# ---- INQUIRY and VPD ----------------------------------------------------------------

def check_inquiry(m):
    rc, text = decode(["sg_inq", "--inhex"], m.path("inquiry"))
    if not m.judged("INQUIRY", rc, text):
        return
    f = fields(text)
    m.same("INQUIRY vendor", "KRO_VENDOR_ID", f.get("Vendor identification"))
    m.same("INQUIRY product", "KRO_PRODUCT_ID", f.get("Product identification"))
    # Some drives keep an 8-character revision; the standard field has 4.
    revision = f.get("Product revision level", "")
    firmware = m.stats.get("KRO_FIRMWARE", "")
    m.same("INQUIRY revision", "KRO_FIRMWARE", revision,
           firmware[:len(revision)] if firmware.startswith(revision) else firmware)
    if m.has("vpd_80"):
        rc, text = decode(["sg_vpd", "--inhex"], m.path("vpd_80"))
        if m.judged("VPD page 0x80", rc, text):
            m.same("VPD unit serial number", "KRO_SERIAL_NUM",
                   fields(text).get("Unit serial number"))


# ---- Log pages ----------------------------------------------------------------------

def raw_parameters(text):
    """Values of the parameters sg_logs shows in hex ('parameter code = 0xN,
    contents in hex:' followed by the parameter with its header)."""
    params = {}
    code = None
    for line in text.splitlines():
        m = re.search(r"parameter code = (0x[0-9a-fA-F]+), contents in hex", line)
        if m:
            code = int(m.group(1), 16)
            params[code] = []
            continue
        m = re.match(r"\s+[0-9a-f]{2}\s{2,}((?:[0-9a-f]{2}\s?)+)", line)
        if code is not None and m:
            params[code] += [int(b, 16) for b in m.group(1).split()]
        elif code is not None and line.strip() == "":
            code = None
    value = {}
    for code, data in params.items():
        body = data[4:4 + data[3]] if len(data) >= 4 else []
        value[code] = int.from_bytes(bytes(body), "big") if body else 0
    return value


def scaled(m, what, stat, raw, divisor):
    """kro keeps raw / divisor."""
    kro = kro_number(m, stat)
    m.checked += 1
    if kro is None:
        m.fail(f"{what}: the decoder shows {raw}, kro has no {stat}")
    elif abs(kro - raw / divisor) > 1e-6 * max(1.0, abs(raw / divisor)):
        m.fail(f"{what}: the decoder shows {raw} (kro keeps it / {divisor}), kro's {stat} is "
               f"{m.stats.get(stat)}")


def check_error_counters(m, page, f):
    errors, count = (("KRO_WRITE_ERR'S", "KRO_WRITE_COUNT") if page == 0x02
                     else ("KRO_READ_ERRORS", "KRO_READ_COUNT"))
    m.same(f"log page 0x{page:02x} errors corrected", errors, f.get("Total errors corrected"))
    processed = number(f.get("Total bytes processed", ""))
    if processed is not None:
        scaled(m, f"log page 0x{page:02x} bytes processed", count, processed, 1024)


def page_bytes(m, name):
    return bytes(int(b, 16) for b in m.read(name).split())


def parameter_codes(page):
    """The parameter codes of a log page, in their order."""
    codes = []
    at, end = 4, min(len(page), 4 + int.from_bytes(page[2:4], "big"))
    while at + 4 <= end:
        codes.append(int.from_bytes(page[at:at + 2], "big"))
        at += 4 + page[at + 3]
    return codes


def check_tape_alert(m, text, table):
    """The decoder shows one 'name: 0|1' line per parameter, in the page's
    order: each is the flag of that parameter code."""
    shown = [mm.groups() for mm in (re.match(r"\s+(.+?):\s*([01])$", line)
                                    for line in text.splitlines()[1:]) if mm]
    codes = parameter_codes(page_bytes(m, "log_2e"))
    if not shown or len(shown) != len(codes):
        m.fail(f"TapeAlert: the decoder shows {len(shown)} flags of the page's {len(codes)}")
        return
    for code, (name, flag) in zip(codes, shown):
        row = table.get(code)
        if row is None:
            m.fail(f"TapeAlert flag 0x{code:02X}: kro's table has no such flag")
            continue
        kro_name, _, stat = row
        if not name.startswith("Reserved parameter code") and name != kro_name:
            m.fail(f"TapeAlert flag 0x{code:02X}: the decoder names it {name!r}, "
                   f"kro's table {kro_name!r}")
        if "KRO_TA_READ_WARNING" in m.stats:
            if stat:
                m.same(f"TapeAlert flag 0x{code:02X} {name!r}", stat, flag)
        elif code == 0x15:  # the drives that keep only the cleaning request
            m.same("TapeAlert cleaning requested", "KRO_CLEANING_BIT", flag)


def check_log_page(m, page, table):
    rc, text = decode(["sg_logs", "--pdt=1", "--in"], m.path(f"log_{page:02x}"))
    if text.startswith("Unable to decode"):
        unjudged.add(f"log page 0x{page:02x} ({m.name}): {text.strip()}")
        return
    if not m.judged(f"log page 0x{page:02x}", rc, text):
        return
    f = fields(text)
    if page in (0x02, 0x03):
        check_error_counters(m, page, f)
    elif page == 0x0C:
        if "Cleaning action required" in text:
            m.same("log page 0x0c cleaning", "KRO_CLEANING_BIT", "1")
        elif "Cleaning action not required" in text:
            m.same("log page 0x0c cleaning", "KRO_CLEANING_BIT", "0")
        vendor = number(f.get("Vendor specific parameter [0x8000] value", ""))
        if vendor is not None:
            scaled(m, "log page 0x0c remaining tape", "KRO_REMAIN_TAPE", vendor, 0.25)
    elif page == 0x17:
        m.same("volume statistics thread count", "KRO_CM_LOAD_COUNT", f.get("Thread count"))
        m.same("volume statistics MB written", "KRO_CM_MB_WRITTEN",
               f.get("Lifetime megabytes written"))
        m.same("volume statistics MB read", "KRO_CM_MB_READ", f.get("Lifetime megabytes read"))
        # The unit too: megabytes of what was moved.
        m.expect("lifetime megabytes written, of the bytes moved",
                 f.get("Lifetime megabytes written"), MOVED_MB)
        m.same("volume statistics serial", "KRO_CM_SERIAL", f.get("Volume serial number"))
        m.same("volume statistics barcode", "KRO_CM_BARCODE", f.get("Volume barcode"))
        m.same("volume statistics manufacturer", "KRO_CM_MANUFACTURER",
               f.get("Volume manufacturer"))
    elif page == 0x2E:
        check_tape_alert(m, text, table)
    elif page == 0x30:
        raw = raw_parameters(text)
        for code, stat, divisor in [(23, "KRO_REMAIN_TAPE", 0.25), (15, "KRO_CMP_WRITE", 1),
                                    (17, "KRO_UNC_READ", 1), (16, "KRO_ERROR_CODE", 1),
                                    (18, "KRO_CMP_READ", 1)]:
            if code in raw:
                scaled(m, f"log page 0x30 parameter {code}", stat, raw[code], divisor)
    elif page == 0x31:
        remaining = number(f.get("Main partition remaining capacity (in MiB)", ""))
        maximum = number(f.get("Main partition maximum capacity (in MiB)", ""))
        if "KRO_REMAIN_TAPE" in m.stats and remaining is not None:
            scaled(m, "log page 0x31 remaining", "KRO_REMAIN_TAPE", remaining, 1 / 1000)
        if "KRO_BLOCK_TOTAL" in m.stats and maximum is not None:
            scaled(m, "log page 0x31 maximum", "KRO_BLOCK_TOTAL", maximum, 1 / 1000)
    elif page == 0x32:
        m.same("log page 0x32 read ratio", "KRO_READ_COMP", f.get("Read compression ratio x100"))
        m.same("log page 0x32 write ratio", "KRO_WRITE_COMP",
               f.get("Write compression ratio x100"))


# ---- Mode pages ---------------------------------------------------------------------

def check_mode_pages(m):
    # The page kro's compression statistic comes from on this drive.
    last = int(m.read("compression_page") or "0", 16)
    for page in (0x0F, 0x10, 0x11):
        if not m.has(f"mode_{page:02x}"):
            continue
        rc, text = decode(["sdparm", "--six", "--pdt=1", "--inhex"], m.path(f"mode_{page:02x}"))
        if not m.judged(f"mode page 0x{page:02x}", rc, text):
            continue
        f = sdparm_fields(text)
        if page == 0x0F and last == 0x0F:
            m.same("mode page 0x0f DCE", "KRO_TRANS_COMPRESS", f.get("DCE"))
        elif page == 0x10 and last == 0x10:
            m.same("mode page 0x10 SDCA", "KRO_TRANS_COMPRESS", f.get("SDCA"))
        elif page == 0x11:
            check_partition_page(m, f)
    for page in (0x20, 0x21, 0x31):
        if m.has(f"mode_{page:02x}"):
            unjudged.add(f"mode page 0x{page:02x} ({m.name}): a vendor page sdparm does not know")


def check_partition_page(m, f):
    line = m.read("partitions").split()
    if not line:
        m.fail("mode page 0x11: kro read no partition table")
        return
    n_parts, max_parts, sizes = int(line[0]), int(line[1]), [int(s) for s in line[2:]]
    m.same("mode page 0x11 MAX_AP", "partitions", f.get("MAX_AP"), max_parts)
    m.same("mode page 0x11 APD", "partitions", f.get("APD"), n_parts)
    psum, part_u, size = number(f.get("PSUM", "")), number(f.get("PART_U", "")), number(
        f.get("P_SZ", ""))
    if size is None or psum is None:
        m.fail("mode page 0x11: the decoder shows no size")
        return
    size &= 0xFFFF  # sdparm shows an all-ones field as -1
    unit = {0: 1, 1: 1000, 2: 1000000, 3: 10 ** (part_u or 0)}[psum]
    m.same("mode page 0x11 partition 0 size", "partitions", size * unit // 1000000, sizes[0])
    # The size against what the cartridge holds, where it says.
    rc, text = (decode(["sg_read_attr", "--in"], m.path("attributes"))
                if m.has("attributes") else (1, ""))
    capacity = number(fields(text).get("Maximum capacity in partition [MiB]", "")) if rc == 0 else None
    if capacity is not None and size * unit < capacity * 2 ** 20 * 0.9:
        what = "mode page 0x11: partition 0 size against the cartridge's capacity"
        if (m.name, what) in KNOWN:
            known_seen.add((m.name, what))
        else:
            m.fail(f"{what}: {size * unit} bytes in a partition of {capacity} MiB")


# ---- READ ATTRIBUTE -----------------------------------------------------------------

def check_attributes(m):
    rc, text = decode(["sg_read_attr", "--in"], m.path("attributes"))
    if not m.judged("READ ATTRIBUTE", rc, text):
        return
    f = fields(text)
    m.same("attribute load count", "KRO_CM_LOAD_COUNT", f.get("Load count"))
    m.same("attribute MiB written", "KRO_CM_MIB_WRITTEN", f.get("Total MiB written in medium life"))
    m.same("attribute MiB read", "KRO_CM_MIB_READ", f.get("Total MiB read in medium life"))
    # The unit too: mebibytes of what was moved.
    m.expect("attribute MiB written, of the bytes moved",
             f.get("Total MiB written in medium life"), MOVED_MIB)
    m.same("attribute manufacturer", "KRO_CM_MANUFACTURER", f.get("Medium manufacturer"))
    m.same("attribute serial", "KRO_CM_SERIAL", f.get("Medium serial number"))
    m.same("attribute density code", "KRO_CM_FORMAT", number(f.get("Medium density code", "")))
    m.same("attribute barcode", "KRO_CM_BARCODE", f.get("Barcode"))


# ---- The run ------------------------------------------------------------------------

def capture(name, scratch):
    drives = os.path.join(scratch, name, "drives")
    out = os.path.join(scratch, name, "out")
    os.makedirs(drives)
    os.makedirs(out)
    subprocess.run([KRO_VDRIVE, "create", drives, "0", "--persona", name], check=True,
                   capture_output=True)
    settings = ["recoveries=5"] + ([f"tapealert={ALERTS[name]}"] if name in ALERTS else [])
    subprocess.run([KRO_VDRIVE, "set", drives, "0"] + settings, check=True, capture_output=True)
    env = dict(os.environ, KRO_VDRIVE=drives)
    env.pop("KRO_TAPE", None)
    done = subprocess.run([CAPTURE, "/dev/nst0", out], env=env, capture_output=True, text=True,
                          timeout=120)
    m = Model(name, out)
    if done.returncode != 0:
        m.fail(f"the capture failed: {done.stderr}")
    return m


def compare(m):
    if m.has("stats_failed"):
        m.fail(f"kro's collection failed: {m.read('stats_failed').strip()}")
    table = {}
    for line in m.read("tape_alerts").splitlines():
        flag, name, severity, stat = line.split("|")
        table[int(flag)] = (name, severity, stat)
    check_inquiry(m)
    pages = sorted(int(f[4:], 16) for f in os.listdir(m.out) if f.startswith("log_"))
    for page in pages:
        if page != 0x00:
            check_log_page(m, page, table)
    check_mode_pages(m)
    if m.has("attributes"):
        check_attributes(m)
    return any(page != 0x00 for page in pages)


def main():
    missing = [p for p in ("sg_inq", "sg_vpd", "sg_logs", "sg_read_attr", "sdparm")
               if shutil.which(p) is None]
    if missing:
        print(f"*** THE DECODER COMPARISON DID NOT RUN: {', '.join(missing)} missing "
              "(Debian packages sg3-utils and sdparm) ***")
        return 77
    personas = subprocess.run([PERSONAS], check=True, capture_output=True,
                              text=True).stdout.split()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for name in personas:
            m = capture(name, scratch)
            logs = compare(m)
            if name in CONTROLS:
                blind = [page for page in CONTROLS[name] if not m.called_malformed(page)]
                if blind:
                    failures.append(f"{name}: damaged on purpose, but the decoders do not call "
                                    f"{', '.join(blind)} malformed")
                print(f"{name}: damaged on purpose, {len(m.failures)} disagreements as expected")
                continue
            failures += [f"{name}: {f}" for f in m.failures]
            print(f"{name}: {m.checked} values compared"
                  + ("" if logs else " (the drive answers no log page)"))
    for name, what in sorted(known_seen):
        print(f"known, left to another change: {name}: {what}")
    for name, what in sorted(KNOWN - known_seen):
        print(f"a known disagreement no longer shows (remove it from KNOWN): {name}: {what}")
    for what in sorted(unjudged):
        print(f"no independent decoder: {what}")
    for f in failures:
        print(f"FAILED {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
