# Every exception class from a real failure of a virtual drive, with the
# library's code and message.
import os
import subprocess
import sys
import textwrap

import pytest

import kro


def blank_tape(drives):
    with kro.open(drives.create()) as tape:
        tape.read(100)


def write_protected(drives):
    name = drives.create()
    drives.set(0, "protect=1")
    with kro.open(name) as tape:
        tape.write(b"data")


def empty_drive(drives):
    name = drives.create()
    drives.set(0, "unload")
    with kro.open(name) as tape:
        tape.rewind()


def end_of_medium(drives):
    name = drives.create()
    drives.set(0, "end=1000000")
    with kro.open(name) as tape:
        for _ in range(100):
            tape.write(bytes(65536))


def wrong_volume(drives):
    with kro.open(drives.create()) as tape:
        tape.label("MONDAY")
        tape.verify_label("TUESDAY")


def busy_drive(drives):
    # A second process holds the drive's device open (from its first
    # operation on) until its standard input ends.
    name = drives.create()
    holder = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(f"""
            import sys, kro
            with kro.open({name!r}) as tape:
                tape.rewind()
                print("open", flush=True)
                sys.stdin.read()
            """)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert holder.stdout.readline() == "open\n"
        with kro.open(name) as tape:
            tape.rewind()
    finally:
        holder.stdin.close()
        holder.wait()


@pytest.mark.parametrize("failure, exception, code", [
    (blank_tape,      kro.BlankTape,      "KRO_EBLANK"),
    (write_protected, kro.WriteProtected, "KRO_EROFS"),
    (empty_drive,     kro.NoTape,         "KRO_ENOTAPE"),
    (end_of_medium,   kro.EndOfMedium,    "KRO_ENOSPC"),
    (wrong_volume,    kro.WrongVolume,    "KRO_EWRONGVOL"),
    (busy_drive,      kro.Busy,           "KRO_EBUSY"),
], ids=lambda case: getattr(case, "__name__", None))
def test_failure_raises_its_class(drives, failure, exception, code):
    with pytest.raises(exception) as raised:
        failure(drives)
    error = raised.value
    assert isinstance(error, kro.Error)
    assert error.code == code and error.number > 0
    assert error.message and not error.message.endswith("\n")
    assert str(error) == f"{code}: {error.message}"


def test_a_missing_drive_is_a_plain_error(drives):
    with pytest.raises(kro.Error) as raised:
        kro.open("/dev/nst7")
    assert type(raised.value) is kro.Error and raised.value.code == "KRO_ENOENT"
