# The cartridge memory of an LTO-9 tape, taken out and put in once: its
# life counts what is written; a drive without one says so.
kro_open /dev/nst1
kro_rewind
kro_write_tblock -nblocks 31 -bsize 32768
kro_cartridge
kro_cartr -status KRO_EIO
kro_cartridge -x
kro_open /dev/nst0
kro_cartridge
# Adding the command left the abbreviations around it as they were.
kro_ca
kro_c
kro_ch
