# One statistics record and one database record: single values, dumps to
# the terminal and to files, and the errors of records not yet made.
kro_extract_stats KRO_READ_COUNT
kro_get_stats
kro_get_stats -status KRO_EFAULT
kro_open /dev/nst0
kro_rewind
kro_write_tblock -nblocks 3 -bsize 2048
kro_get_stats
kro_extract_stats kro_write_count
kro_extract_stats KRO_WRITE_ERR'S
kro_extract_stats KRO_VENDOR_ID
kro_extract_stats KRO_TOTAL
kro_dump_stats
kro_dump_stats -filename @WORK@/stats.txt
kro_dump_stats -filename @WORK@/missing/stats.txt
kro_free_stat
kro_extract_stats KRO_WRITE_COUNT
kro_free_stat
kro_free_stat -status kro_efault
kro_dump_statdb
kro_get_statdb
kro_get_statdb
kro_dump_statdb
kro_dump_statdb -filename @WORK@/missing/statdb.txt
kro_dump_statdb -filename @WORK@/statdb.txt
kro_echo "the interpreter goes on"
