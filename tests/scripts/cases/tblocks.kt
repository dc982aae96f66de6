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
kro_write_tblock -bsize 32769
kro_verify_tblock -oddbyte -maxbytes 32769
kro_verify_tblock -oddbyte -maxbytes -0x80000000
