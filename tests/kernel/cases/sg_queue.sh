# The generic-SCSI node's command queue: one command at a time until command
# queuing is on; a queued READ's reply holds the block as the READ found it.
"$KRO_BIN/kernel_sg_queue"
