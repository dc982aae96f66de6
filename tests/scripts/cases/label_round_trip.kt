# Volume labels written and verified again, in the header kinds whose
# blocks every drive writes (512 bytes and more); the drive is $KRO_TAPE,
# identified by asking it.
kro_open
kro_write_vol_label -type KRO_TAR_HEADER -label archive7
kro_get_position
kro_verify_vol_label -type kro_tar_header -label archive7
kro_get_position
kro_write_vol_label -type KRO_CPIO_HEADER -label c1
kro_verify_vol_label -type KRO_CPIO_HEADER -label c1 -readonly 0
kro_write_vol_label -type KRO_TXL_HEADER -label "text volume"
kro_verify_vol_label -type KRO_TXL_HEADER -label "text volume"
kro_verify_vol_label -type KRO_DONTCHECK_HEADER -label other
kro_get_position
kro_close
