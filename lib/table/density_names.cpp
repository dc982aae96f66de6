// Names that hang off the supported-drive table: densities per drive family,
// rewind bits and drive-id aliases. (The compression-mode names live with
// the mode operations.)
#include "kro/table.h"

/* clang-format off */

// Slot 0 names density -1 (not known); the rest stay NULL.
const char *Generic_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown", "low", "med", "hi",
};

const char *Exabyte_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown", "8200", "8500", "8900", "Mammoth2",
};

const char *DLT_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown",
    "6667bpi",
    "10000bpi",
    "2.6G 42500bpi 24trk",
    "6G 42500bpi 56trk",
    "10G 62500bpi 64trk",
    "20G 62500bpi 128trk",
    "35G 62500bpi 224trk",
    "SDLT220 133000bpi 56trk",
    "SDLT320 190000bpi 56trk",
};

const char *AIT_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown", "AIT-1", "AIT-2",
};

const char *Ultrium_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown", "LTO-1",
};

const char *STK_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown", "STK-1", "STK-2", "STK-3",
};

const char *kro_ascii_rewindflags[KRO_NUM_REWIND_FLAGS] = {
    "rewind",       // KRO_DEV_REWIND
    "retension",    // KRO_DEV_RETENSION
    "swab",         // KRO_DEV_SWAB
    "read only",    // KRO_DEV_READONLY
};

// Marketing names a user may give for a drive, and the product id the drive
// reports. The first match wins, so "" resolves to the first real name.
kro_id_alias kro_alias_table[] = {
    {"AIT-1",  "SDX-300C"},
    {"AIT1",   "SDX-300C"},
    {"AIT-2",  "SDX-500C"},
    {"AIT2",   "SDX-500C"},
    {nullptr,  nullptr},
};

/* clang-format on */
