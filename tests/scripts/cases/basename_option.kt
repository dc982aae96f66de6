# -f gives the default drive and wins over KRO_TAPE; a word wins over both.
kro_open_logical -driveid ""
kro_rewind
kro_get_position
kro_close
kro_open_logical /dev/nst5 -driveid ""
kro_rewind
