# What an LTO drive says about itself: its inquiry data, every mode page
# and every log page.
kro_open_logical /dev/nst1 -driveid ""
kro_rewind
kro_inquire
kro_modesense
kro_logsense
kro_inquire -usage
