# Two threads of one process, each writing, reading back and failing on
# purpose on its own drive at the same time.
"$KRO_BIN/kernel_threads"
