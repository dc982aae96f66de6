# Operations in the background; after kro_wait the position is where the
# background operation left the tape.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 1024
kro_writefm
kro_write_tblock -nblocks 2 -bsize 2048
kro_rewind -async
kro_skip_rec 1 -status KRO_EBUSY
kro_wait
kro_verify_position 0 0
kro_skip_fm 1 -async
kro_wait
kro_verify_position 1 0
kro_verify_tblock
kro_skip_rec 1 -async
kro_wait
kro_verify_position 1 2
kro_skip_fm 3 -async
kro_wait -status KRO_EBLANK
kro_get_position -status KRO_EUNRECOVERED
kro_rewind
kro_verify_tblock -nblocks 3
kro_close
