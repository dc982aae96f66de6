# Every operation as a SCSI command, with 32 KiB blocks: writes, file
# marks, rewinds, record skips both ways and reads.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_all_scsi
kro_write_tblock -nblocks 4 -bsize 32768
kro_writefm
kro_write_tblock -nblocks 2 -bsize 32768
kro_rewind
kro_verify_tblock -nblocks 4
kro_verify_tblock -nblocks 1 -filemark
kro_verify_tblock -nblocks 2
kro_rewind
kro_skip_rec 3
kro_skip_rec -2
kro_verify_tblock -nblocks 3
kro_get_position
kro_all_scsi -usage
kro_close
