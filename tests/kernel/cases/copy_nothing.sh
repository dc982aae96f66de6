# kro_copy with nothing to copy: from a blank tape, then from a tape that
# stands at the end of its data. Neither writes anything: the output still
# holds the two test blocks and the file mark written on it first.
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst1 -driveid ""
kro_rewind
kro_write_tblock -nblocks 2 -bsize 4096
kro_write2fm
kro_rewind
kro_close
SCRIPT
echo "output written, exit status $?"
"$KRO_BIN/kro_copy" -i /dev/nst0 -o /dev/nst1
echo "kro_copy from a blank tape: exit status $?"
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 1 -bsize 700
kro_write2fm
kro_rewind
kro_skip_fm 2
kro_close
SCRIPT
echo "input written and spaced to its end, exit status $?"
"$KRO_BIN/kro_copy" -i /dev/nst0 -o /dev/nst1
echo "kro_copy from the end of the data: exit status $?"
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst1 -driveid ""
kro_rewind
kro_verify_tblock -nblocks 2
kro_verify_tblock -filemark
kro_close
SCRIPT
echo "output verified, exit status $?"
