# Every operation sent as a SCSI command after kro_all_scsi, with 32 KiB
# and 256 KiB blocks, and LOCATE on a blank and on a written tape.
"$KRO_BIN/kernel_all_scsi"
