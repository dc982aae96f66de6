#!/usr/bin/env python3
"""The progress line of kro_copy and of kro_test's test-block commands,
driven through a pseudo-terminal.

Usage: progress_line.py KRO_TEST KRO_COPY KRO_VDRIVE

On a terminal the line is drawn after the first block and then at most once
a second, and erased before anything else is written, so that once the
drawings and erasures are taken out the output is what a run without a
terminal writes. kro_test shows it only when used interactively, and only
for commands of more than one block.
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

KRO_TEST, KRO_COPY, KRO_VDRIVE = (os.path.abspath(p) for p in sys.argv[1:4])
PROMPT = b"\rkro_test> "
DRAWING = re.compile(rb"\r([a-z ]+: file \d+, [^\r\n]*)")
ERASURE = re.compile(rb"\r( +)\r")
failures = []


def check(name, got, wanted):
    if got != wanted:
        failures.append("%s:\n  wanted %r\n  got    %r" % (name, wanted, got))


def without_progress(output):
    """The output with every drawing and erasure of the line taken out, and
    the terminal's line ends made plain again."""
    return ERASURE.sub(b"", DRAWING.sub(b"", output)).replace(b"\r\n", b"\n")


def drawings(output):
    return [m.decode() for m in DRAWING.findall(output)]


def erased_before_anything_else(output):
    """Every drawing is followed by an erasure, a redrawing or nothing else."""
    rest = output
    for match in DRAWING.finditer(output):
        rest = output[match.end():]
        if rest and not (ERASURE.match(rest) or DRAWING.match(rest)):
            return False
    return True


class Terminal:
    """A program on a pseudo-terminal: standard input, output and error."""

    def __init__(self, argv, env, stdin_file=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if stdin_file is not None:
                os.dup2(os.open(stdin_file, os.O_RDONLY), 0)
            os.execve(argv[0], argv, env)
        self.seen = b""
        self.started = time.monotonic()

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return b""
        try:
            return os.read(self.fd, 65536)
        except OSError:
            return b""

    def expect(self, wanted, timeout=30.0):
        """Reads until wanted has appeared; returns everything up to it."""
        deadline = time.monotonic() + timeout
        while wanted not in self.seen:
            chunk = self.read_some(max(0.0, deadline - time.monotonic()))
            if not chunk and time.monotonic() >= deadline:
                raise AssertionError("timed out waiting for %r; got %r" % (wanted, self.seen))
            self.seen += chunk
        head, _, self.seen = self.seen.partition(wanted)
        return head + wanted

    def type(self, text):
        os.write(self.fd, text.encode())

    def command(self, text):
        """Types a command and returns what it writes up to the next prompt."""
        self.type(text + "\r")
        self.expect(PROMPT + text.encode() + b"\r\n")
        return self.expect(PROMPT)

    def finish(self, timeout=60.0):
        """Reads to the end; returns the output and the exit status."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            chunk = self.read_some(0.1)
            self.seen += chunk
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                while True:
                    chunk = self.read_some(0.1)
                    if not chunk:
                        break
                    self.seen += chunk
                self.elapsed = time.monotonic() - self.started
                return self.seen, status
        os.kill(self.pid, 9)
        raise AssertionError("program did not end; got %r" % self.seen)


def environment(vdrive):
    env = dict(os.environ)
    env.pop("KRO_TAPE", None)
    env["KRO_VDRIVE"] = vdrive
    return env


def prepare(vdrive, script):
    subprocess.run([KRO_TEST], input=script.encode(), env=environment(vdrive), check=True,
                   capture_output=True)


def rewind(vdrive, device):
    prepare(vdrive, "kro_open %s\nkro_rewind\nkro_close\n" % device)


def copy_on_a_terminal(vdrive):
    # Two files of 32 KiB blocks on drive 0, copied onto drive 1.
    prepare(vdrive, "kro_open /dev/nst0\nkro_rewind\nkro_write_tblock -nblocks 40\nkro_writefm\n"
                    "kro_write_tblock -nblocks 30\nkro_writefm\nkro_close\n")
    argv = [KRO_COPY, "-i", "/dev/nst0", "-o", "/dev/nst1"]
    rewind(vdrive, "/dev/nst0")
    plain = subprocess.run(argv, env=environment(vdrive), capture_output=True)
    check("copy without a terminal shows no progress", drawings(plain.stderr), [])

    rewind(vdrive, "/dev/nst0")
    term = Terminal(argv, environment(vdrive))
    output, status = term.finish()
    shown = drawings(output)
    check("copy: status", os.WEXITSTATUS(status), plain.returncode)
    check("copy: output without the progress line", without_progress(output), plain.stderr)
    check("copy: first drawing after the first block",
          shown[:1], ["copying: file 1, 1 block, 32.8 kB"])
    check("copy: at most one drawing a second", len(shown) <= 1 + int(term.elapsed), True)
    check("copy: erased before anything else", erased_before_anything_else(output), True)


def interactive_test_blocks(vdrive):
    term = Terminal([KRO_TEST], environment(vdrive))
    term.expect(PROMPT)
    term.command("kro_open /dev/nst0")
    term.command("kro_rewind")

    started = time.monotonic()
    output = term.command("kro_write_tblock -nblocks 50 -bsize 1000")
    elapsed = time.monotonic() - started
    shown = drawings(output)
    check("write: first drawing", shown[:1], ["writing test blocks: file 0, 1 of 50 blocks, 1.0 kB"])
    check("write: at most one drawing a second", len(shown) <= 1 + int(elapsed), True)
    check("write: erased before the prompt", output.endswith(b"\r" + PROMPT) and
          ERASURE.search(output) is not None, True)

    # One block more than the file holds: the message about the file mark
    # stands on a clean line.
    term.command("kro_rewind")
    output = term.command("kro_verify_tblock -nblocks 51")
    check("verify: first drawing", drawings(output)[:1],
          ["verifying test blocks: file 0, 1 of 51 blocks, 1.0 kB"])
    check("verify: the message alone between the drawings and the prompt",
          without_progress(output), b"record 50 is a filemark\n" + PROMPT)
    check("verify: erased before the message", erased_before_anything_else(output), True)

    # A single block shows no progress.
    term.command("kro_rewind")
    output = term.command("kro_verify_tblock")
    check("one block: no progress", output, PROMPT)
    term.type("exit\r")
    term.finish()


def script_on_a_terminal(vdrive):
    # Commands from a file, output on a terminal: not interactive, no progress.
    with tempfile.NamedTemporaryFile("w", suffix=".kt") as script:
        script.write("kro_open /dev/nst0\nkro_rewind\nkro_write_tblock -nblocks 20 -bsize 1000\n"
                     "kro_rewind\nkro_verify_tblock -nblocks 20\nkro_close\n")
        script.flush()
        term = Terminal([KRO_TEST], environment(vdrive), stdin_file=script.name)
        output, status = term.finish()
    check("script: status", os.WEXITSTATUS(status), 0)
    check("script: no progress", (drawings(output), ERASURE.search(output)), ([], None))


def main():
    vdrive = tempfile.mkdtemp(prefix="kro_progress.")
    try:
        for n in ("0", "1"):
            subprocess.run([KRO_VDRIVE, "create", vdrive, n], check=True, capture_output=True)
        for case in (copy_on_a_terminal, interactive_test_blocks, script_on_a_terminal):
            try:
                case(vdrive)
            except AssertionError as e:
                failures.append("%s: %s" % (case.__name__, e))
    finally:
        shutil.rmtree(vdrive, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


main()
