# Two partitions made through the partition page, and data in each found by
# locating between them.
"$KRO_BIN/kernel_partitions"
