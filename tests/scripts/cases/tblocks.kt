# Test blocks: write, verify, and the checks that catch a wrong block.
kro_open_logical /dev/nst0 -driveid ""
kro_write_tblock
kro_rewind
kro_write_tblock -nb 2 -bsize 0x20
kro_write_tblock -bsize 010
kro_write_tblock -bsize 10 -status KRO_EIO
kro_writefm
kro_write_tblock -bsize 13
kro_write2fm
kro_rewind
kro_dump -nblocks 5
kro_rewind
kro_verify_tblock -nblocks 4
kro_verify_tblock -filemark
kro_verify_tblock -filemark
kro_verify_tblock
kro_verify_tblock -status kro_eio
kro_verify_tblock -maxbytes 32769 -nblocks 0
# Sizes up to the drive's limit (16 MiB - 1 here): blocks of 1 MiB and of
# nearly the limit, read back whole; a read shorter than its block fails
# and passes the block.
kro_rewind
kro_write_tblock -bsize 1048576 -nblocks 2
kro_write_tblock -bsize 16777212
kro_write2fm
kro_rewind
kro_verify_tblock -maxbytes 16777215 -nblocks 3
kro_verify_tblock -filemark
kro_rewind
kro_verify_tblock -maxbytes 1048575 -status KRO_ENOMEM
kro_verify_tblock -maxbytes 16777215 -nblocks 2
kro_verify_tblock -filemark
# A hand-made tape: the first block claims to be longer than it is, the
# second has one wrong data byte.
kro_rewind
kro_undump

buffer 1 (16 bytes):
000003e8000000000000000000010203

buffer 2 (16 bytes):
00000010000000000000000101020399

end of tape
kro_rewind
kro_verify_tblock -nblocks 2
# Arguments: ambiguity, missing and malformed values, limits.
kro_write_tblock -del 3
kro_write_tblock -bsize
kro_write_tblock -bsize 08
kro_write_tblock -bsize 16777216
kro_verify_tblock -oddbyte -maxbytes 16777217
kro_verify_tblock -oddbyte -maxbytes -0x80000000
