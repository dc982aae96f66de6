# Dump items that cannot be restored are refused and counted; no block is
# larger than the drive takes (16 MiB - 1 here), and sizes are read in full.
kro_open_logical /dev/nst0 -driveid ""
kro_rewind
kro_undump
buffer 1 (4 bytes):
01020304
buffer 2 (16777216 bytes):
end of tape
kro_undump
buffer 1 (0 bytes):
end of tape
kro_undump
buffer 1 (8 bytes):
0102
end of tape
kro_undump
buffer 1 (4294967297 bytes):
01
end of tape
kro_undump
buffer 99999999999 (1 bytes):
01
end of tape
# A restore that stops early skips the rest of its dump in the script,
# whatever stopped it, and says how far it got.
kro_rewind
kro_undump -status KRO_EROFS
buffer 1 (2 bytes):
0102
buffer 2 (2 bytes):
0304
end of file
end of tape
kro_open_logical /dev/nst0 -driveid "" -readonly
kro_rewind
kro_undump
buffer 1 (4 bytes):
01020304
end of file
end of tape
kro_echo after-the-refused-dump
# Input that is not a dump at all, and a dump made with offsets.
kro_open_logical /dev/nst0 -driveid ""
kro_undump -filename /
kro_rewind
kro_dump -offsets -filename @WORK@/offsets.dump
kro_rewind
kro_undump -filename @WORK@/offsets.dump
kro_rewind
kro_dump
