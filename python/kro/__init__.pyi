"""Type stubs of the package kro: tape drives from Python 3."""
from types import TracebackType
from typing import Literal, Optional, Type, Union

from typing_extensions import Buffer as _Buffer  # any object of the buffer protocol

ANSI_LABEL: Literal[0]
TEXT_LABEL: Literal[1]
TAR_LABEL: Literal[2]
CPIO_LABEL: Literal[3]

class Error(Exception):
    """A failed operation of the library."""
    number: int
    """The library's code (KRO_E... value)."""
    code: str
    """The library's code name, "KRO_EBLANK", ..."""
    message: str
    """The library's message."""
    def __init__(self, number: int, code: str, message: str) -> None: ...

class BlankTape(Error):
    """The tape holds no data here."""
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

class Status:
    """The drive's state as the tape driver reports it."""
    bot: bool
    """At the beginning of the tape."""
    eot: bool
    """At the end of the tape."""
    early_warning: bool
    """Past the early warning."""
    write_protected: bool
    """The tape is write-protected."""
    online: bool
    """A tape is loaded and ready."""
    busy: bool
    """Another holder has the drive; nothing else is known."""
    file: int
    """File number the driver counts; -1 unknown."""
    block: int
    """Block number within the file; -1 unknown."""
    partition: int
    """The current partition."""
    density_code: int
    """Density code of the tape; 0 the drive's default."""
    block_size: int
    """The driver's block size; 0 variable."""

class Drive:
    """An open tape drive; closes at the end of a with block, on close() and on collection."""
    @property
    def name(self) -> str:
        """The device name the drive was opened by."""
    @property
    def closed(self) -> bool:
        """True once the drive is closed."""
    def __enter__(self) -> "Drive": ...
    def __exit__(self, type: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> Literal[False]: ...
    def close(self) -> None:
        """Closes the drive, after the file marks the library owes."""
    def read(self, size: int) -> bytes:
        """The next block, of at most size bytes; b"" for a file mark."""
    def readinto(self, buffer: _Buffer) -> int:
        """Reads the next block into a writable buffer; its length, 0 for a file mark."""
    def write(self, data: _Buffer) -> int:
        """Writes data as one block; the bytes written."""
    def write_filemark(self, count: int = 1) -> None:
        """Writes count file marks."""
    def skip_filemarks(self, count: int) -> None:
        """Moves over count file marks, backwards when negative."""
    def skip_records(self, count: int) -> None:
        """Moves over count blocks, backwards when negative."""
    def rewind(self) -> None:
        """Rewinds the tape."""
    def unload(self) -> None:
        """Rewinds the tape and takes it out of the drive."""
    def locate(self, block: int, partition: Optional[int] = None) -> None:
        """Locates a logical block, in the current partition or in `partition`."""
    def status(self) -> Status:
        """The drive's status."""
    def position(self) -> tuple[int, int]:
        """(file, block) as the library counts them."""
    def stats(self) -> dict[str, Union[int, str]]:
        """The drive's statistics by the library's names."""
    def partitions(self) -> list[int]:
        """The sizes in megabytes of the tape's partitions, partition 0 first."""
    def label(self, volume: str, type: int = 0) -> None:
        """Rewinds and writes a volume label as the first file."""
    def verify_label(self, volume: Optional[str] = None, type: int = 0, time_out: int = 0,
                     protect: Optional[bool] = None) -> None:
        """Rewinds and checks the volume label and, optionally, the write protection."""

def open(name: str, read_only: bool = False) -> Drive:
    """Opens the drive whose device file is name, identified by asking it."""

def open_logical(name: str, drive_id: str = "", os: Optional[str] = None,
                 read_only: bool = False) -> Drive:
    """Opens the drive behind name as the drive whose identifier starts with drive_id."""
