// Lookup steps the library uses beside the public lookup of kro/lookup.h.
#pragma once

namespace kro {

// True when an entry of the system reads the name with its format but none
// of its device files is named exactly so (/dev/nst1x, /dev/st1.bak): the
// name is refused rather than taken for a drive it only begins like.
bool names_no_device_file(const char *name, const char *os);

// The refusal of such a name by an open: operation name, device name.
inline constexpr const char *kNotADeviceFile =
    "%s: %s is not the name of a device file of a supported drive (a drive's device "
    "file, with nothing after its number or mode letters).\n";

} // namespace kro
