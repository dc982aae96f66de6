"""Tape drives from Python 3, through the kro library.

    import kro

    with kro.open("/dev/nst0") as tape:
        tape.rewind()
        tape.write(b"x" * 65536)
        tape.write_filemark()

A Drive owns one open descriptor of the library: it closes when its with
block ends, when close() is called, or when it is collected. Calls that
touch the drive release the interpreter lock, so threads that each use
their own drive run in parallel; a drive is used by one thread at a time
(a second thread waits for the first). Failures raise kro.Error, or the
subclass for the outcomes callers branch on, with the library's code name
(.code) and message (.message).
"""
from . import _kro
from ._kro import Drive, Status, open, open_logical

__all__ = [
    "Error", "BlankTape", "EndOfMedium", "Busy", "NoTape", "WriteProtected", "WrongVolume",
    "Drive", "Status", "open", "open_logical",
    "ANSI_LABEL", "TEXT_LABEL", "TAR_LABEL", "CPIO_LABEL",
]

# Volume label types the library writes and checks.
ANSI_LABEL = 0
TEXT_LABEL = 1
TAR_LABEL = 2
CPIO_LABEL = 3


class Error(Exception):
    """A failed operation of the library.

    code: the library's code name ("KRO_EBLANK", ...); number: its value;
    message: the library's own message."""

    def __init__(self, number, code, message):
        super().__init__(f"{code}: {message}")
        self.number = number
        self.code = code
        self.message = message


class BlankTape(Error):
    """The tape holds no data here: blank tape, or past the end of the data."""


class EndOfMedium(Error):
    """The end of the tape (or partition) was reached."""


class Busy(Error):
    """Another process or holder has the drive."""


class NoTape(Error):
    """The drive holds no tape, or is not ready."""


class WriteProtected(Error):
    """The tape is write-protected, or the drive was opened read-only."""


class WrongVolume(Error):
    """The tape's volume label is not the expected one."""


_SUBCLASSES = {
    "KRO_EBLANK": BlankTape,
    "KRO_ENOSPC": EndOfMedium,
    "KRO_EBUSY": Busy,
    "KRO_ENOTAPE": NoTape,
    "KRO_EROFS": WriteProtected,
    "KRO_EWRONGVOL": WrongVolume,
    "KRO_EWRONGVOLTYP": WrongVolume,
}


def _make_error(number, code, message):
    return _SUBCLASSES.get(code, Error)(number, code, message)


_kro._set_error_factory(_make_error)
