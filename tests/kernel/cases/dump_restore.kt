# A tape dumped to a file and restored onto the other drive, block for block.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 2 -bsize 600
kro_writefm
kro_write_tblock -nblocks 1 -bsize 8192
kro_rewind
kro_dump -filename tape.dump
kro_close
kro_open_logical /dev/nst1 -driveid ""
kro_rewind
kro_undump -filename tape.dump
kro_rewind
kro_verify_tblock -nblocks 2
kro_verify_tblock -filemark
kro_verify_tblock
kro_verify_tblock -filemark
kro_rewind
kro_dump
kro_close
