# An unloaded drive is not ready: an operation that opens it fails with the
# not-ready outcome (its block size cannot be set), while the status query
# answers. A name with nothing behind it fails the open at once.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_write_tblock -nblocks 2 -bsize 1024
kro_unload
kro_status
kro_rewind -status KRO_ENOTAPE
kro_get_error
kro_close
kro_open /dev/nst7 -status KRO_ENOENT
kro_get_error
