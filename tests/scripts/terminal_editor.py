#!/usr/bin/env python3
"""Drives kro_test's line editor through a pseudo-terminal.

Usage: terminal_editor.py KRO_TEST

Each case types keys and checks the bytes the editor writes back and the
command it finally runs (kro_echo prints its word, so the output shows the
edited line).
"""
import os
import pty
import select
import signal
import sys
import termios
import time

KRO_TEST = sys.argv[1]
PROMPT = b"\rkro_test> "
BEL = b"\x07"
BS = b"\x08"
ESC = b"\x1b"
CTRL_B, CTRL_D, CTRL_F = b"\x02", b"\x04", b"\x06"
CTRL_H, CTRL_R, CTRL_U, DEL = b"\x08", b"\x12", b"\x15", b"\x7f"
LEFT, RIGHT, UP = ESC + b"[D", ESC + b"[C", ESC + b"[A"

failures = []


class Session:
    def __init__(self):
        env = dict(os.environ)
        env.pop("KRO_TAPE", None)
        env.pop("KRO_VDRIVE", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(KRO_TEST, [KRO_TEST], env)
        self.seen = b""
        self.expect(PROMPT)

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return b""
        try:
            return os.read(self.fd, 4096)
        except OSError:
            return b""

    def expect(self, wanted, timeout=20.0):
        """Reads until wanted has appeared; returns everything read up to it."""
        deadline = time.monotonic() + timeout
        while wanted not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %r; got %r" % (wanted, self.seen))
            chunk = self.read_some(left)
            if not chunk and self.exited():
                raise AssertionError("kro_test ended while waiting for %r; got %r" % (wanted, self.seen))
            self.seen += chunk
        head, _, self.seen = self.seen.partition(wanted)
        return head + wanted

    def settle(self, quiet=0.8):
        """Reads until the editor has been quiet for a moment."""
        out = b""
        while True:
            chunk = self.read_some(quiet)
            if not chunk:
                break
            out += chunk
        out = self.seen + out
        self.seen = b""
        return out

    def type(self, keys):
        for k in keys:
            os.write(self.fd, k if isinstance(k, bytes) else k.encode())
            time.sleep(0.02)

    def exited(self):
        pid, _ = os.waitpid(self.pid, os.WNOHANG)
        if pid == self.pid:
            self.status = _
            return True
        return False

    def wait(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.read_some(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                return status
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError("kro_test did not end")


def check(name, got, wanted):
    if got != wanted:
        failures.append("%s:\n  wanted %r\n  got    %r" % (name, wanted, got))


def enter(s, output):
    """Types Enter and waits for the command's output and the next prompt."""
    s.type(["\r"])
    return s.expect(output + PROMPT)


def editing_keys():
    s = Session()

    # Characters typed at the end are echoed one by one; Enter shows the
    # whole line again with its prompt before the command runs.
    s.type(["kro_echo abc"])
    check("plain typing", s.settle(), b"kro_echo abc")
    check("line shown again at Enter", enter(s, b"abc\r\n"),
          PROMPT + b"kro_echo abc\r\nabc\r\n" + PROMPT)

    # Left arrow moves back one backspace each; insertion redraws the line
    # and puts the cursor back after the inserted character.
    s.type(["kro_echo wrld"])
    s.settle()
    s.type([LEFT, LEFT, LEFT])
    check("left arrows", s.settle(), BS * 3)
    s.type(["o"])
    check("insertion redraw", s.settle(), PROMPT + b"kro_echo world" + BS * 3)
    s.type([RIGHT])
    check("right arrow inside the text", s.settle(), ESC + b"[C")
    s.type([RIGHT, RIGHT, RIGHT])
    check("right arrow stops at the end", s.settle(), ESC + b"[C" + ESC + b"[C")
    enter(s, b"world\r\n")

    # DEL erases the character before the cursor: blank the old line, redraw.
    s.type(["kro_echo abcx"])
    s.settle()
    s.type([DEL])
    lndx = 1 + len("kro_test> kro_echo abc")
    check("DEL blanks and redraws", s.settle(),
          b"\r" + b" " * lndx + PROMPT + b"kro_echo abc")
    enter(s, b"abc\r\n")

    # Ctrl-U deletes from the start of the text up to the cursor.
    s.type(["XXXkro_echo kept"])
    s.settle()
    s.type([LEFT] * len("kro_echo kept"))
    s.settle()
    s.type([CTRL_U])
    lndx = 1 + len("kro_test> XXXkro_echo kept")
    check("Ctrl-U blanks and redraws", s.settle(),
          b"\r" + b" " * lndx + PROMPT + b"kro_echo kept" + BS * len("kro_echo kept"))
    enter(s, b"kept\r\n")

    # Ctrl-B goes back to the start of a word, Ctrl-F forward to the next
    # one; neither moves past the ends of the text.
    s.type(['kro_echo "ab cd"'])
    s.settle()
    s.type([CTRL_F])
    check("Ctrl-F at the end", s.settle(), b"")
    s.type([CTRL_B])
    check("Ctrl-B to the last word", s.settle(), PROMPT + b'kro_echo "ab cd"' + BS * 3)
    s.type([CTRL_B])
    check("Ctrl-B to the word before", s.settle(), PROMPT + b'kro_echo "ab cd"' + BS * 7)
    s.type([CTRL_F])
    check("Ctrl-F to the next word", s.settle(), PROMPT + b'kro_echo "ab cd"' + BS * 3)
    s.type(["x"])
    check("insertion after Ctrl-F", s.settle(), PROMPT + b'kro_echo "ab xcd"' + BS * 3)
    s.type([CTRL_H, CTRL_B])
    check("Ctrl-B at the start of the text", s.settle(),
          PROMPT + b'kro_echo "ab xcd"' + BS * len('kro_echo "ab xcd"'))
    enter(s, b"ab xcd\r\n")

    # Ctrl-H goes to the start of the text, Ctrl-R shows the line again.
    s.type(["echo_me", CTRL_H])
    check("Ctrl-H", s.settle(), b"echo_me" + PROMPT + b"echo_me" + BS * 7)
    s.type(["kro_", CTRL_R])
    check("Ctrl-R", s.settle().endswith(PROMPT + b"kro_echo_me" + BS * 7), True)

    # Up arrow, an ESC not followed by "[" and Ctrl-D give a bell or nothing
    # and leave the text alone.
    s.type([b"\x05", UP, ESC + b"x", CTRL_D, "\t"])
    check("bells", s.settle(), PROMPT + b"kro_echo_me" + BEL + BEL)
    s.type([CTRL_U, "kro_echo bells-left-it-alone"])
    enter(s, b"bells-left-it-alone\r\n")

    # A full line rings the bell for the 121st character.
    s.type(["kro_echo " + "z" * 111])
    s.settle()
    s.type(["!"])
    check("line full", s.settle(), BEL)
    enter(s, b"z" * 111 + b"\r\n")

    # A continuation line gets the "=> " prompt.
    s.type(["kro_echo con\\\r"])
    s.expect(b"\r=> ")
    s.type(["tinued"])
    enter(s, b"continued\r\n")

    # An over-long command is dropped and the next line is a new command.
    for i in range(8):
        s.type(["kro_echo " + "q" * 110 + "\\\r"])
        s.expect(b"\r=> ")
    s.type(["q" * 73 + "\r"])
    s.expect(b"kro_test: Command is too long: 1025 characters\r\n" + PROMPT)

    s.type(["exit\r"])
    status = s.wait()
    check("exit status", os.WIFEXITED(status) and os.WEXITSTATUS(status), 0)
    attrs = termios.tcgetattr(s.fd)
    check("terminal restored (ICANON, ECHO)",
          bool(attrs[3] & termios.ICANON) and bool(attrs[3] & termios.ECHO), True)


def two_interrupts():
    s = Session()
    s.type(["kro_echo half"])
    s.settle()
    os.kill(s.pid, signal.SIGINT)
    first = s.expect(b"-- Hit ^C again to exit program --\r\n")
    check("first interrupt", first.endswith(BEL + b"\r\n-- INTERRUPT --\r\n"
                                            b"-- Hit ^C again to exit program --\r\n"), True)
    os.kill(s.pid, signal.SIGINT)
    status = s.wait()
    check("second interrupt ends by SIGINT",
          os.WIFSIGNALED(status) and os.WTERMSIG(status), signal.SIGINT)
    attrs = termios.tcgetattr(s.fd)
    check("terminal restored after interrupts", bool(attrs[3] & termios.ICANON), True)


def one_interrupt_keeps_going():
    s = Session()
    s.type(["kro_echo still"])
    s.settle()
    os.kill(s.pid, signal.SIGINT)
    s.expect(b"-- Hit ^C again to exit program --\r\n")
    # The interrupted read is retried: the line typed so far is kept.
    s.type(["-here"])
    enter(s, b"still-here\r\n")
    s.type(["exit\r"])
    s.wait()


for case in (editing_keys, two_interrupts, one_interrupt_keeps_going):
    try:
        case()
    except AssertionError as e:
        failures.append("%s: %s" % (case.__name__, e))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
