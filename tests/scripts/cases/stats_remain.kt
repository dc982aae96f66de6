# Filling a small tape pass by pass: one line per pass, down to the end of
# the tape; then runs bounded by the number of passes. Passes without
# blocks, which would fill the tape with file marks, are refused.
kro_open /dev/nst1
kro_rewind
kro_remain_stats -nblocks 10
kro_rewind
kro_remain_stats -nblocks 5 -passes 2
kro_remain_stats -nb 1 -p 1 -filename @WORK@/remain.txt
kro_remain_stats -filename @WORK@/missing/remain.txt
kro_remain_stats -nblocks 1 -status KRO_ENOSPC
kro_remain_stats -nblocks 0
kro_remain_stats -nblocks -3 -passes 0
