# Dump items that cannot be restored are refused and counted; the buffer
# never takes more than its 32768 bytes.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_undump
buffer 1 (4 bytes):
01020304
buffer 2 (40000 bytes):
kro_undump
buffer 1 (0 bytes):
kro_undump
buffer 1 (8 bytes):
0102
kro_rewind
kro_dump
kro_undump -status KRO_EROFS
buffer 1 (2 bytes):
0102
end of tape
