# A tape of two files dumped to a file, overwritten, restored from the dump
# and dumped again: blocks, sizes and file marks come back unchanged.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 2 -bsize 40
kro_writefm
kro_write_tblock -bsize 17
kro_write_tblock -bsize 5
kro_write2fm
kro_rewind
kro_dump -filename @WORK@/tape.dump -chars
kro_rewind
kro_write_tblock -bsize 3
kro_writefm
kro_rewind
kro_undump -filename @WORK@/tape.dump
kro_rewind
kro_dump -chars
kro_rewind
kro_verify_tblock -nblocks 2
kro_verify_tblock -filemark
kro_verify_tblock -nblocks 2
kro_verify_tblock -filemark -nblocks 2
kro_rewind
kro_dump -nblocks 0 -offsets
kro_undump -filename @WORK@/missing/tape.dump
kro_dump -filename @WORK@/missing/out.dump
