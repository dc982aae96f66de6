# Spacing over file marks and blocks both ways, into the beginning and the
# end of the data, and the status after each.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 1024
kro_writefm
kro_write_tblock -nblocks 2 -bsize 1024
kro_writefm
kro_write_tblock -nblocks 1 -bsize 1024
kro_rewind
kro_skip_fm 1
kro_get_position
kro_skip_rec 1
kro_get_position
kro_skip_rec 5 -status KRO_EFILEMARK
kro_get_position -status KRO_EUNRECOVERED
kro_rewind
kro_skip_rec 2
kro_skip_rec -1
kro_get_position
kro_verify_tblock
kro_skip_fm 2
kro_get_position
kro_skip_fm -1
kro_get_position
kro_skip_fm 5 -status KRO_EBLANK
kro_get_position -status KRO_EUNRECOVERED
kro_rewind
kro_skip_fm -1 -status KRO_ELEADER
kro_rewind
kro_skip_rec -1 -status KRO_EFILEMARK
kro_rewind
kro_status
kro_close
