# Verifying the wrong volume: the same prefix with another length, another
# label type, and a protection the tape lacks. The drive is $KRO_TAPE,
# identified by asking it.
kro_open
kro_write_vol_label -type KRO_CPIO_HEADER -label abc
kro_verify_vol_label -type KRO_CPIO_HEADER -label abcd
kro_verify_vol_label -type KRO_CPIO_HEADER -label ab -status KRO_EWRONGVOL
kro_get_error
kro_verify_vol_label -label abc
kro_verify_vol_label -type KRO_CPIO_HEADER -label abc -readonly 1
kro_verify_vol_label -type KRO_CPIO_HEADER -label abc -readonly 2
kro_close
