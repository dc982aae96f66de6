# A failed operation never ends the script as if it had asked to stop, and
# numbers that an int cannot hold are refused when parsed rather than
# wrapped (to -1 and the like).
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -bsize -1 -status kro_eblksize
kro_write_tblock -bsize -1
kro_write_tblock -bsize 4294967295
kro_write_tblock -bsize 0xffffffff
kro_write_tblock -bsize 99999999999999999999999
kro_skip_rec -2147483649
kro_write_tblock -bsize 2147483647
kro_skip_rec -0x80000000
kro_echo still-running
