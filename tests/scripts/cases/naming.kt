# Names, modes and densities of a drive's device files.
kro_get_basename
kro_verify_exist
kro_name_to_density 6667
kro_open_logical /dev/nst0 -driveid DLT7
kro_get_basename
kro_get_basename -status KRO_EIO
kro_list_all
kro_verify_exist
kro_avail_mode 6 1
kro_echo "(continues the line)"
kro_avail_mode 0 0
kro_avail_mode 0 0 -status kro_enodev
kro_avail_mode 6 0 -blocksize 1024
kro_set_mode 5 0
kro_get_mode
kro_set_mode 9 1
kro_get_mode_dev /dev/st0
kro_get_mode_dev /dev/nst9 -status KRO_ENODEV
kro_set_mode_dev /dev/st0
kro_get_mode
kro_set_mode_dev /dev/nst7
kro_set_mode_dev /dev/nst7 -force
kro_get_mode
kro_verify_exist
kro_describe_dev /dev/st0
kro_describe_dev /dev/nst0
kro_describe_dev /dev/sg0
kro_describe_dev /dev/nst8 -status KRO_ENOENT
kro_describe_dev
kro_name_to_density "35G"
kro_name_to_density LTO9
kro_chall nobody nosuchgroup 0644
kro_chall nosuchuser root 0644
kro_list_supported -filename @WORK@/drives.txt
kro_list_supported -filename @WORK@/nodir/drives.txt
kro_list_supported -status KRO_EIO
# A drive that does not exist: none of its device files is there.
kro_close
kro_open_logical /dev/nst3 -driveid ""
kro_verify_exist
kro_close
