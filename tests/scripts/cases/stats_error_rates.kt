# Error rates from the running totals while the drive corrects one block in
# four, reading and writing.
kro_open /dev/nst0
kro_rewind
kro_init_stats
kro_write_tblock -nblocks 10 -bsize 4096
kro_update_stats -errors
kro_rewind
kro_verify_tblock -nblocks 10
kro_update_stats -errors
kro_update_stats -errors
