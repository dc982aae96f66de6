# Blocks up to 1 MiB through the tape driver and through SCSI, data in and
# data out.
"$KRO_BIN/kernel_big_blocks"
