# What a drive tells: statistics, partitions and volume labels on the
# LTO models of the virtual drive.
import pytest

import kro


@pytest.mark.parametrize("persona", ["lto5", "lto9"])
def test_statistics_by_name(drives, persona):
    with kro.open(drives.create(persona=persona)) as tape:
        tape.write(bytes(32768))
        tape.write(bytes(32768))
        stats = tape.stats()
    assert stats["KRO_VENDOR_ID"] == "IBM" or isinstance(stats["KRO_VENDOR_ID"], str)
    assert isinstance(stats["KRO_PRODUCT_ID"], str) and stats["KRO_PRODUCT_ID"]
    numbers = [value for value in stats.values() if isinstance(value, int)]
    assert numbers, stats


def test_partitions(drives):
    with kro.open(drives.create(persona="lto9")) as tape:
        sizes = tape.partitions()
    assert len(sizes) >= 1 and all(isinstance(size, int) for size in sizes)


def test_labels(drives):
    with kro.open(drives.create()) as tape:
        tape.label("VOL001")
        assert tape.position() == (1, 0)
        tape.verify_label("VOL001")
        tape.verify_label("vol001")               # ANSI names compare in upper case
        tape.verify_label()                        # no name, no type: any label
        tape.verify_label("VOL001", protect=False)
        with pytest.raises(kro.WrongVolume) as raised:
            tape.verify_label("VOL001", type=kro.TAR_LABEL)
        assert raised.value.code == "KRO_EWRONGVOLTYP"
