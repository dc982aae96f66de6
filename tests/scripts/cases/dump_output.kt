# A dump whose output cannot be written whole fails with the system's reason
# and is counted; nothing is taken for a complete dump.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 10 -bsize 1000
kro_write2fm
kro_rewind
kro_dump -filename /dev/full
kro_rewind
kro_dump -nblocks 1 -filename /dev/full
kro_echo after-the-dumps
