# The blank check of a fresh tape: its first read finds no data. The drive
# is $KRO_TAPE, identified by asking it.
kro_open
kro_verify_vol_label -type KRO_BLANK_HEADER -label ""
kro_verify_vol_label -label vol001
kro_verify_vol_label -label vol001 -status KRO_EWRONGVOLTYP
kro_close
