# The SCSI transport's outcomes, command by command through the generic-SCSI
# node: status, sense, the code and message a caller reads.
"$KRO_BIN/kernel_transport"
