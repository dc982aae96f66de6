# The request-sense diagram of each make's vendor layout: Exabyte, LTO,
# StorageTek and DLT drives, then a drive without one, and no drive at all.
kro_open /dev/nst1
kro_dump_rsdata
kro_open /dev/nst2
kro_dump_rsdata
kro_open /dev/nst3
kro_dump_rsdata
kro_open /dev/nst4
kro_dump_rsdata
kro_open /dev/nst0
kro_dump_rsdata -filename @WORK@/missing/sense.txt
kro_close
kro_dump_rsdata
