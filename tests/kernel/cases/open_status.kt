# Opening a drive by its tape node and by name, its status and positions.
# Write protection and unloading are left out: the rig's drive has no
# write protection and reports NOT READY after an unload.
kro_open_logical /dev/nst0 -driveid ""
kro_get_position -status KRO_ELOST
kro_status
kro_rewind
kro_status
kro_get_position
kro_write_tblock -nblocks 3 -bsize 1024
kro_verify_position 0 3
kro_test_status -KRO_ONLINE
kro_writefm
kro_verify_position 1 0
kro_rewind
kro_test_status -KRO_ABOT -KRO_ONLINE
kro_close
kro_open /dev/nst0
kro_rewind
kro_verify_tblock -nblocks 3
kro_verify_tblock -filemark
kro_close
kro_open /dev/nst1 -readonly
kro_rewind
kro_write_tblock -status KRO_EROFS
kro_close
