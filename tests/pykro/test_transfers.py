# Data through a drive: blocks and file marks written and read back every
# way the package offers, the descriptor's life, and the position calls.
import array
import gc

import pytest

import kro


def test_round_trip_with_file_marks(drives):
    name = drives.create()
    blocks = [b"a" * 65536, bytes(range(256)) * 3, b"z"]
    with kro.open(name) as tape:
        tape.rewind()
        for block in blocks:
            assert tape.write(block) == len(block)
        tape.write_filemark(2)
        assert tape.write(memoryview(b"second file")) == 11
        tape.write(array.array("i", [1, 2, 3]))
        tape.write_filemark()
        tape.rewind()

        assert tape.read(65536) == blocks[0]
        into = bytearray(1000)
        assert tape.readinto(into) == 768
        assert into[:768] == blocks[1]
        view = memoryview(bytearray(10))
        assert tape.readinto(view[2:]) == 1 and view[2] == ord("z")
        assert tape.read(100) == b""           # the first file mark
        assert tape.position() == (1, 0)
        assert tape.read(100) == b""           # the second: an empty file
        assert tape.read(100) == b"second file"
        numbers = array.array("i", [0, 0, 0])
        assert tape.readinto(numbers) == 12 and list(numbers) == [1, 2, 3]
        assert tape.read(100) == b""           # the third file mark
        assert tape.read(100) == b""           # the one the rewind added: a double mark ends the data
        # At the end of the data after a file mark the tape driver reports
        # one more empty read, then blank tape.
        assert tape.read(100) == b""
        with pytest.raises(kro.BlankTape) as failure:
            tape.read(100)
        assert failure.value.code == "KRO_EBLANK"

        tape.rewind()
        tape.skip_filemarks(2)
        assert tape.read(100) == b"second file"
        tape.skip_records(-1)
        assert tape.read(100) == b"second file"
        status = tape.status()
        assert status.online and not status.bot and not status.write_protected
        tape.rewind()
        assert tape.status().bot


def test_buffers_that_cannot_be_used(drives):
    with kro.open(drives.create()) as tape:
        with pytest.raises(BufferError):
            tape.readinto(b"immutable")
        with pytest.raises(TypeError):
            tape.write("text is not bytes")
        with pytest.raises(ValueError):
            tape.read(-1)


def test_the_descriptor_closes_every_way(drives):
    name = drives.create()
    tape = kro.open(name)
    tape.write(b"closed by close()")
    tape.close()
    assert tape.closed
    tape.close()                                   # a second close does nothing
    with pytest.raises(ValueError):
        tape.read(10)

    # Collected: the drive is free again and the file mark the library
    # owed after the write is on the tape.
    tape = kro.open(name)
    tape.rewind()
    tape.write(b"closed by collection")
    del tape
    gc.collect()
    with kro.open(name) as tape:
        tape.rewind()
        assert tape.read(100) == b"closed by collection"
        assert tape.read(100) == b""
    assert tape.closed


def test_read_only_and_logical_open(drives):
    name = drives.create()
    with kro.open_logical(name) as tape:
        tape.write(b"x")
    with kro.open(name, read_only=True) as tape:
        tape.rewind()
        assert tape.read(10) == b"x"
        with pytest.raises(kro.WriteProtected):
            tape.write(b"y")
