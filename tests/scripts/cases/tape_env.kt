# Without a word or -f the open commands take the drive from KRO_TAPE.
kro_open
kro_rewind
kro_write_tblock -bsize 16
kro_get_position
