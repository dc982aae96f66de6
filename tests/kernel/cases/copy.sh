# kro_copy from drive 0 to drive 1, then both tapes compared block by block.
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 32768
kro_writefm
kro_writefm
kro_write_tblock -nblocks 2 -bsize 700
kro_write_tblock -nblocks 1 -bsize 20000
kro_rewind
kro_close
SCRIPT
"$KRO_BIN/kro_copy" -i /dev/nst0 -o /dev/nst1
echo "kro_copy exit status $?"
"$KRO_BIN/kernel_compare" /dev/nst0 /dev/nst1
echo "compare exit status $?"
