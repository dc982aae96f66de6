# Reads at the end of the data after a file mark and after data, on a blank
# tape, and into a buffer smaller than the block.
"$KRO_BIN/kernel_eod_reads"
