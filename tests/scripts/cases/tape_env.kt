# Without a word or -f the open commands take the drive from KRO_TAPE.
kro_open_logical -driveid ""
kro_rewind
kro_get_position
