# Opening a drive again closes the descriptor opened before: its tape node
# is free for the new one, and the data it wrote ends in a double file mark.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 2 -bsize 100
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_verify_tblock -nblocks 2
kro_verify_tblock -filemark -nblocks 2
kro_write_tblock -bsize 50
kro_open /dev/nst0
kro_rewind
kro_skip_fm 2
kro_verify_tblock
kro_verify_tblock -filemark -nblocks 2
