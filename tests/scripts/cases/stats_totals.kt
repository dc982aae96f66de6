# Running totals across a test and the statistics-database history: the
# records of the commands that make them, updates, listings and columns.
kro_open /dev/nst0
kro_update_stats
kro_update_statdb
kro_dump_statdbs
kro_extract_statdb KRO_BLOC_LOC
kro_rewind
kro_init_stats
kro_init_statdb
kro_update_stats -errors
kro_write_tblock -nblocks 4 -bsize 4096
kro_update_stats -part_display
kro_update_statdb
kro_write_tblock -nblocks 2 -bsize 4096
kro_update_stats
kro_update_statdb
kro_extract_statdb KRO_BLOC_LOC
kro_extract_statdb kro_cleaning_bit
kro_extract_statdb KRO_NONE
kro_extract_statdb KRO_BLOC_LOC -filename @WORK@/missing/column.txt
kro_dump_statdbs
kro_dump_statdbs -filename @WORK@/missing/history.txt
kro_init_stats
kro_init_statdb
kro_update_stats -errors
kro_update_stats -status KRO_EIO
kro_init_stats -status KRO_EIO
