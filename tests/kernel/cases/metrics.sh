# The metrics of a drive with a tape written, in front of the drivers, and
# of a drive that is not there. Series that describe the emulated drive
# itself (identity, counters, TapeAlert, cartridge) are left out: the rig's
# drive and the virtual one differ there.
[ -x "$KRO_BIN/kro" ] || { echo "kro not built"; exit 0; }
"$KRO_BIN/kro_test" <<'SCRIPT'
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 4096
kro_writefm
kro_close
SCRIPT
echo "tape written, exit status $?"
metrics=$("$KRO_BIN/kro" metrics /dev/nst0 /dev/st0 /dev/nst7)
echo "kro metrics: exit status $?"
printf '%s\n' "$metrics" | grep -E '^kro_(drive_up|drive_busy|drive_ready|tape_[a-z_]+)[{ ]'
printf '%s\n' "$metrics" | grep -c '^kro_collection_timestamp_seconds [0-9.]*$'
