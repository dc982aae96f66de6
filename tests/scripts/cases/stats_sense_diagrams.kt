# The request-sense diagram of each make's vendor layout: Exabyte, LTO,
# StorageTek and DLT drives, then an output file that cannot be made, and no drive.
kro_open /dev/nst1
kro_dump_rsdata
kro_close
kro_open /dev/nst2
kro_dump_rsdata
kro_close
kro_open /dev/nst3
kro_dump_rsdata
kro_close
kro_open /dev/nst4
kro_dump_rsdata
kro_close
kro_open /dev/nst0
kro_dump_rsdata -filename @WORK@/missing/sense.txt
kro_close
kro_dump_rsdata
