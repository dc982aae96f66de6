# Every tape operation through SCSI, and commands with data in and out.
"$KRO_BIN/kernel_scsi_route"
