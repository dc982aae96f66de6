kro_open
kro_undump


buffer 1 (20 bytes):
00000014000000000000000000010203	................
04050607                        	....


buffer 2 (20 bytes):
00000014000000000000000101020304	................
05060708                        	....

end of file


buffer 1 (7 bytes):
00000007000000                  	.......

end of file

end of file

end of tape
kro_rewind
kro_verify_tblock -nblocks 2
kro_verify_tblock -filemark
kro_verify_tblock
kro_verify_tblock -filemark -nblocks 2
kro_rewind
kro_dump
