# Several block sizes in several files, file marks, the double file mark
# that ends the data, and the append point.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 4 -bsize 512
kro_writefm
kro_write_tblock -nblocks 2 -bsize 32768
kro_write_tblock -nblocks 3 -bsize 4096
kro_writefm
kro_writefm
kro_write_tblock -nblocks 1 -bsize 2000
kro_rewind
kro_verify_tblock -nblocks 4
kro_verify_tblock -filemark
kro_verify_tblock -nblocks 5
kro_verify_tblock -filemark
kro_verify_tblock -filemark
kro_verify_tblock
kro_verify_tblock -filemark
kro_verify_tblock -filemark
kro_verify_tblock -filemark -status KRO_EBLANK
kro_rewind
kro_skip_to_double_fm
kro_get_position
kro_write_tblock -nblocks 1 -bsize 1024
kro_rewind
kro_dump -nblocks 1
kro_close
