# Counts the device-layer calls of bench_read_write: every call of
# kro::device::open/close/read/write/lseek/ioctl goes through a counting
# wrapper defined in the benchmark.
target_link_options(bench_read_write PRIVATE
  -Wl,--wrap=_ZN3kro6device4openEPKci
  -Wl,--wrap=_ZN3kro6device5closeEi
  -Wl,--wrap=_ZN3kro6device4readEiPvm
  -Wl,--wrap=_ZN3kro6device5writeEiPKvm
  -Wl,--wrap=_ZN3kro6device5lseekEili
  -Wl,--wrap=_ZN3kro6device5ioctlEimPv)
