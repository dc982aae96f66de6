/* kro: the supported-drive table and the small tables that hang off it. */
#ifndef KRO_TABLE_H
#define KRO_TABLE_H

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Supported drives, one entry per system, drive-id prefix and controller.
 * Lookup takes the first entry that fits, so the order is part of the data.
 * Ended by an entry whose os is NULL. */
extern kro_dev_entry devtable[];

/* Byte size of devtable, the terminating entry included. */
extern int devtable_size;

/* Drive-id aliases; a NULL alias ends the table. */
extern kro_id_alias kro_alias_table[];

/* Density names: slot 0 names density -1, slot k+1 density k; a NULL slot
 * ends the names. */
extern const char *Generic_density_trans[KRO_DENSITY_SLOTS];
extern const char *Exabyte_density_trans[KRO_DENSITY_SLOTS];
extern const char *DLT_density_trans[KRO_DENSITY_SLOTS];
extern const char *AIT_density_trans[KRO_DENSITY_SLOTS];
extern const char *Ultrium_density_trans[KRO_DENSITY_SLOTS];
extern const char *STK_density_trans[KRO_DENSITY_SLOTS];
extern const char *LTO_density_trans[KRO_DENSITY_SLOTS];
extern const char *Tape3592_density_trans[KRO_DENSITY_SLOTS];

/* Names of the KRO_DEV_* rewind bits, lowest bit first. */
#define KRO_NUM_REWIND_FLAGS 4
extern const char *kro_ascii_rewindflags[KRO_NUM_REWIND_FLAGS];

/* Shell texts that ask each system which drive sits behind a device name.
 * The numbers parsed from the name go in through their printf conversions
 * ("%d", "%02d", "%1$d"); a literal percent sign is written "%%". The
 * library carries them as entry data and never runs them. */
extern const char LINUXrmtfind[];
extern const char LINUXfind[];
extern const char SunOSfind_dev[];
extern const char OSF1find[];
extern const char AIXfind[];
extern const char IRIXfind[];
extern const char IRIXfindVME[];
extern const char Win32find_dev[];

#ifdef __cplusplus
}
#endif

#endif
