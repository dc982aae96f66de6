# A copy from Python (the package kro), drive 0 to drive 1, file by file
# until the double file mark, then both tapes compared block by block.
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 32768
kro_writefm
kro_write_tblock -nblocks 2 -bsize 700
kro_write_tblock -nblocks 1 -bsize 20000
kro_writefm
kro_writefm
kro_rewind
kro_close
SCRIPT
"$KRO_BIN/kernel_python" - <<'PYTHON'
import kro

with kro.open("/dev/nst0", read_only=True) as src, kro.open("/dev/nst1") as dst:
    src.rewind(); dst.rewind()
    block, marks, blocks, files = bytearray(1 << 20), 0, 0, 0
    while marks < 2:
        n = src.readinto(block)
        if n:
            dst.write(memoryview(block)[:n]); marks = 0; blocks += 1
        else:
            dst.write_filemark(); marks += 1; files += marks == 1
    print(f"copied {blocks} blocks in {files} files, source at {src.position()}")
    try:
        src.read(len(block))
    except kro.Error as failure:
        print(f"after the double file mark: {type(failure).__name__} {failure.code}")
    else:
        print("after the double file mark: more data")
PYTHON
echo "python exit status $?"
"$KRO_BIN/kernel_compare" /dev/nst0 /dev/nst1
echo "compare exit status $?"
