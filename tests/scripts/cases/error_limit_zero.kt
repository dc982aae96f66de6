kro_max_error 0
kro_echo "the first unexpected failure ends the run"
kro_get_position -status KRO_EIO
kro_get_position
kro_echo "never reached"
