# Locating blocks through the pass-through node: block addresses count
# file marks, so only block 0 gives a known position; a block past the
# recorded data is blank tape and loses the position until a rewind.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_locate 0
kro_verify_position 0 0
kro_write_tblock -nblocks 2 -bsize 64
kro_writefm
kro_write_tblock -nblocks 2 -bsize 64
kro_write2fm
kro_locate 3
kro_get_position -status KRO_ELOST
kro_locate 0
kro_verify_tblock -nblocks 2
kro_locate 40
kro_get_position -status KRO_EUNRECOVERED
kro_rewind
kro_verify_position 0 0
kro_locate
