// Lookup in a given supported-drive table: the library's own operations
// look in devtable; the table checker also looks in tables it is handed.
#pragma once

#include <cstddef>

#include "kro/lookup.h"
#include "kro/types.h"

namespace kro::table {

// Whether one of an entry's name formats (its base name's or a device
// file's) takes its first value as text: the format begins with "%s".
bool format_takes_text(const char *format);

// Formats one of an entry's name formats with the values a name was parsed
// into by the entry's format, as the logical open builds the device-file
// names: the first as text or as a number, the others as numbers.
void format_device_name(char *out, std::size_t size, const char *format, const kro_scratch &v1,
                        const kro_scratch &v2, const kro_scratch &v3);

// kro_findslot and kro_strip_to_basename over `table` (ended by an entry
// whose os is null).
int findslot(const kro_dev_entry *table, const char *basename, const char *os, const char *drivid,
             void *p1, void *p2, void *p3);
char *strip_to_basename(const kro_dev_entry *table, const char *basename, const char *os);

// kro_open_logical with the entry found in `table`.
kro_descriptor open_logical(const kro_dev_entry *table, const char *name, const char *os,
                            const char *drivid, int rdonly);

} // namespace kro::table

namespace kro {

// True when an entry of the system in `table` reads the name with its format but none
// of its device files is named exactly so (/dev/nst1x, /dev/st1.bak): the
// name is refused rather than taken for a drive it only begins like.
bool names_no_device_file(const kro_dev_entry *table, const char *name, const char *os);

// The refusal of such a name by an open: operation name, device name.
inline constexpr const char *kNotADeviceFile =
    "%s: %s is not the name of a device file of a supported drive (a drive's device "
    "file, with nothing after its number or mode letters).\n";

} // namespace kro
