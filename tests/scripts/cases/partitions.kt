# Partition commands: the table edits before any table, a table read from
# the drive, changed, written and read back, a dump read from the script,
# and locating from partition to partition.
kro_set_nparts
kro_set_part_size 0 10
kro_dump_partitions
kro_write_partitions
kro_format_ait
kro_open /dev/nst1
kro_rewind
kro_get_partitions
kro_dump_partitions
kro_set_maxparts 70
kro_set_nparts 64
kro_set_nparts 1
kro_set_part_size 0 60
kro_set_part_size 1 40
kro_set_part_size 2 40
kro_set_part_size -usage
kro_write_partitions
kro_get_partitions ignored words
kro_dump_partitions
# Partition 0 gets two blocks, partition 1 one: where the file mark is
# met tells them apart.
kro_cur_part
kro_write_tblock -nblocks 2
kro_skip_part 1
kro_cur_part -status KRO_BOGUS
kro_cur_part
kro_write_tblock
kro_skip_part -1 -async
kro_wait
kro_cur_part
kro_verify_tblock -nblocks 2
kro_get_position
kro_skip_part 1
kro_verify_tblock -nblocks 2
kro_get_position
# There is no partition 2.
kro_skip_part 1 -status KRO_ENOTSUPPORTED
# This drive has no mount-partition or AIT page.
kro_set_mount_partition 1
kro_format_ait -on 0
kro_undump_partitions
Partition table:
================
Cur: 1
Max: 1
P1: 30 MB
P0: 70 MB
kro_dump_partitions
