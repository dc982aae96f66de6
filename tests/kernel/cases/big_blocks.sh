# Blocks up to 1 MiB through the tape driver and through SCSI, data in and
# data out. The rig's drive takes blocks of 512 bytes to 1 MiB and gives no
# early warning, so neither smaller blocks nor the end of the medium are here.
"$KRO_BIN/kernel_big_blocks"
