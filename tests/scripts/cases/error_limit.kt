# Unexpected failures are counted; the 21st ends the run with status 1.
# Parse errors, unknown commands and expected failures are not counted.
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_nosuch
kro_rewind -bogus
kro_rewind -status KRO_EFAULT
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_rewind
kro_echo "twenty so far"
kro_rewind
kro_echo "never reached"
