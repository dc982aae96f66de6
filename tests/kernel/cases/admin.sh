# The administrator's program in front of the drivers: the state of a
# drive with a tape written, how it is doing, and which generic node is
# the drive's. Lines that describe the emulated drive itself (identity,
# density, block limits, capacity, log pages and their counters) are left
# out: the rig's drive and the virtual one differ there.
[ -x "$KRO_BIN/kro" ] || { echo "kro not built"; exit 0; }
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 4096
kro_writefm
kro_close
SCRIPT
echo "tape written, exit status $?"
"$KRO_BIN/kro" status /dev/nst0 | grep -v '^density '
echo "kro status: exit status $?"
"$KRO_BIN/kro" health /dev/nst0 | grep '^\(device\|TapeAlert\|cleaning needed\) '
echo "kro health: exit status $?"
"$KRO_BIN/kro" info /dev/nst0 | grep '^device '
echo "kro info: exit status $?"
"$KRO_BIN/kro" status /dev/nst7
echo "kro status of a missing drive: exit status $?"
