# Opening, status, positions and the expected-status check on a virtual drive.
kro_open_logical -driveid ""
kro_open_logical /dev/nst0
kro_open_logical /dev/nst0 -driveid "" -status kro_success
kro_status
kro_rewind
kro_status
kro_get_position
kro_write_tblock -nblocks 2 -bsize 64
kro_test_status -KRO_ABOT -KRO_ONLINE
kro_verify_position 0 2
kro_verify_position 1 0
kro_rewind -usage
kro_dump -usage
kro_rewind -status kro_eio
kro_rewind -status EIO
kro_rewind -status kro_efault
kro_skip_rec 1 -x
kro_skip_rec 2
kro_skip_rec -1
kro_get_position
kro_close
kro_rewind
kro_rewind -status KRO_EFAULT
kro_get_position -status KRO_EFAULT
