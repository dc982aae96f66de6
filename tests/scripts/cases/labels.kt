# Label commands: their arguments, their refusals, and clearing a latched
# unrecovered error.
kro_verify_vol_label -label x
kro_clear_unrecovered
kro_open_logical /dev/nst0 -driveid ""
# A read of blank tape latches the unrecovered-error level; reads are
# refused until it is cleared.
kro_rewind
kro_verify_tblock -status KRO_EBLANK
kro_get_position -status KRO_EUNRECOVERED
kro_clear_unrecovered
kro_clear_unrecovered -status KRO_EIO
kro_get_position
kro_verify_tblock -status KRO_EBLANK
kro_clear_unrecovered
kro_write_vol_label -type KRO_BOGUS_HEADER -label x
kro_verify_vol_label -type ansi -label x
kro_verify_vol_label -type KRO_MAX_HEADER -label x
kro_write_vol_label
kro_write_vol_label -type KRO_UNKNOWN_HEADER -label x
kro_write_vol_label -usage
kro_verify_vol_label -usage
# A tar header holds names of at most 99 characters.
kro_write_vol_label -type KRO_TAR_HEADER -label \
12345678901234567890123456789012345678901234567890\
12345678901234567890123456789012345678901234567890
kro_write_vol_label -type KRO_TAR_HEADER -label \
12345678901234567890123456789012345678901234567890\
1234567890123456789012345678901234567890123456789
kro_verify_vol_label -type KRO_TAR_HEADER -label \
12345678901234567890123456789012345678901234567890\
1234567890123456789012345678901234567890123456789
kro_verify_vol_label -type KRO_DONTCHECK_HEADER -label x -timeout 1
# The ANSI label: 80 bytes, its volume name in upper case.
kro_write_vol_label -label vol001
kro_get_position
kro_verify_vol_label -label vol001
kro_verify_vol_label -label VOL001 -readonly 0
kro_verify_vol_label -label vol00
kro_verify_vol_label -label vol0011
