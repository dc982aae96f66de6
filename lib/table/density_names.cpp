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

// Every LTO generation, so that a drive's older generations keep their
// names. "LTO-7 M8" is an LTO-7 cartridge initialised to LTO-8 capacity.
//                                                         SCSI density code
const char *LTO_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown",
    "LTO-1",    // 0x40
    "LTO-2",    // 0x42
    "LTO-3",    // 0x44
    "LTO-4",    // 0x46
    "LTO-5",    // 0x58
    "LTO-6",    // 0x5A
    "LTO-7",    // 0x5C
    "LTO-7 M8", // 0x5D
    "LTO-8",    // 0x5E
    "LTO-9",    // 0x60
    "LTO-10",   // 0x62, Ultrium 10, 30 TB
    "LTO-10 Premium", // 0x63, Ultrium 10 Premium, 40 TB
};

// The recording formats of the 3592 enterprise drives, one per drive
// generation.
const char *Tape3592_density_trans[KRO_DENSITY_SLOTS] = {
    "unknown",
    "3592 J1A", // 0x51
    "3592 E05", // 0x52
    "3592 E06", // 0x53
    "3592 E07", // 0x54
    "3592 E08", // 0x55
    "3592 55F", // 0x56
    "3592 60F", // 0x57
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
