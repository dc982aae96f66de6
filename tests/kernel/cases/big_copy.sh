# kro_copy of a tape of 1 MiB blocks from drive 0 to drive 1: the test
# blocks are written and checked through kro_test, which takes sizes up to
# the drive's own limit, and the two tapes are then compared block by block.
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 1048576
kro_writefm
kro_write_tblock -nblocks 1 -bsize 4096
kro_write_tblock -nblocks 2 -bsize 1048576
kro_rewind
kro_verify_tblock -nblocks 3 -maxbytes 1048576
kro_verify_tblock -filemark
kro_verify_tblock -nblocks 3 -maxbytes 1048576
kro_rewind
kro_close
SCRIPT
"$KRO_BIN/kro_copy" -i /dev/nst0 -o /dev/nst1
echo "kro_copy exit status $?"
"$KRO_BIN/kernel_compare" /dev/nst0 /dev/nst1
echo "compare exit status $?"
