# Operations in the background: the interpreter goes on at once, the drive
# is busy until kro_wait collects the outcome, and kro_wait's -status names
# the error expected from the background operation.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 3 -bsize 64
kro_rewind -async
kro_echo "the interpreter goes on"
kro_skip_rec 1 -status KRO_EBUSY
kro_wait
kro_wait -status KRO_ENXIO
kro_rewind
kro_skip_fm 5 -async
kro_wait -status KRO_EBLANK
kro_rewind
kro_skip_rec 2 -async
kro_wait -status KRO_EIO
kro_rewind -async -status KRO_EIO
kro_wait
kro_echo "each command ran once"
# The caller's position after kro_wait is where the background operation
# left the tape, and the file marks it wrote are no longer owed.
kro_rewind
kro_write_tblock -nblocks 2 -bsize 64
kro_writefm
kro_write_tblock -nblocks 1 -bsize 80
kro_rewind -async
kro_wait
kro_verify_position 0 0
kro_skip_fm 1 -async
kro_wait
kro_verify_position 1 0
kro_skip_rec 1 -async
kro_wait
kro_verify_position 1 1
kro_rewind
kro_dump
