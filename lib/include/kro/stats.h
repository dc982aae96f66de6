/* kro: the statistics record, its names and classes, the database record,
 * the per-drive operation table and the statistics text dump. */
#ifndef KRO_STATS_H
#define KRO_STATS_H

#include <stdint.h>
#include <stdio.h>

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Statistic numbers ------------------------------------------------ */

#define KRO_VENDOR_ID       0
#define KRO_PRODUCT_ID      1
#define KRO_FIRMWARE        2
#define KRO_SERIAL_NUM      3
#define KRO_CLEANING_BIT    4
#define KRO_READ_COUNT      5
#define KRO_WRITE_COUNT     6
#define KRO_READ_ERRORS     7
#define KRO_WRITE_ERRORS    8 /* named "KRO_WRITE_ERR'S" */
#define KRO_READ_COMP       9
#define KRO_FILE_NUMBER     10
#define KRO_BLOCK_NUMBER    11
#define KRO_BOT             12
#define KRO_READY           13
#define KRO_WRITE_PROT      14
#define KRO_FMK             15
#define KRO_EOM             16
#define KRO_PEOT            17
#define KRO_MEDIA_TYPE      18
#define KRO_BLOCK_SIZE      19
#define KRO_BLOCK_TOTAL     20
#define KRO_TRANS_DENSITY   21
#define KRO_TRANS_COMPRESS  22
#define KRO_REMAIN_TAPE     23
#define KRO_USER_READ       24
#define KRO_USER_WRITE      25
#define KRO_CONTROLLER      26
#define KRO_DENSITY         27
#define KRO_ILI             28
#define KRO_SCSI_ASC        29
#define KRO_SCSI_ASCQ       30
#define KRO_PF              31
#define KRO_CLEANED_BIT     32
#define KRO_WRITE_COMP      33
#define KRO_TRACK_RETRY     34
#define KRO_UNDERRUN        35
#define KRO_MOTION_HRS      36 /* named "KRO_MOTION_H-RS" */
#define KRO_POWER_HOURS     37
#define KRO_TUR_STATUS      38
#define KRO_BLOC_LOC        39
#define KRO_COUNT_ORIGIN    40
#define KRO_N_READS         41
#define KRO_N_WRITES        42
#define KRO_TNP             43
#define KRO_SENSE_KEY       44
#define KRO_TRANS_SENSE_KEY 45
#define KRO_F_RETRIES       46
#define KRO_RESETS          47
#define KRO_HARD_ERRORS     48
#define KRO_UNC_WRITE       49
#define KRO_UNC_READ        50
#define KRO_CMP_WRITE       51
#define KRO_CMP_READ        52
#define KRO_ERROR_CODE      53
#define KRO_CUR_PART        54
#define KRO_MOUNT_PART      55
#define KRO_MAX_STAT        56 /* partition number of mode page 0x21 (the last slot once) */

/* Statistics added after the ones above, whose numbers and names stay: the
 * cartridge's own memory (READ ATTRIBUTE, or the volume statistics page),
 * then the TapeAlert flags (log page 0x2E), 1 when raised and 0 when clear. */
#define KRO_CM_SERIAL                57  /* cartridge serial number */
#define KRO_CM_BARCODE               58  /* barcode label */
#define KRO_CM_MANUFACTURER          59  /* cartridge manufacturer */
#define KRO_CM_FORMAT                60  /* density code the cartridge is formatted in */
#define KRO_CM_LOAD_COUNT            61  /* times the cartridge was loaded */
#define KRO_CM_MB_WRITTEN            62  /* megabytes (10^6 bytes) written in the cartridge's
                                            life: the volume statistics page */
#define KRO_CM_MB_READ               63  /* megabytes read in the cartridge's life: the same */
#define KRO_TA_READ_WARNING          64  /* flag 0x01 */
#define KRO_TA_WRITE_WARNING         65  /* flag 0x02 */
#define KRO_TA_HARD_ERROR            66  /* flag 0x03 */
#define KRO_TA_MEDIA                 67  /* flag 0x04 */
#define KRO_TA_READ_FAILURE          68  /* flag 0x05 */
#define KRO_TA_WRITE_FAILURE         69  /* flag 0x06 */
#define KRO_TA_MEDIA_LIFE            70  /* flag 0x07 */
#define KRO_TA_NOT_DATA_GRADE        71  /* flag 0x08 */
#define KRO_TA_WRITE_PROTECT         72  /* flag 0x09 */
#define KRO_TA_NO_REMOVAL            73  /* flag 0x0A */
#define KRO_TA_CLEANING_MEDIA        74  /* flag 0x0B */
#define KRO_TA_UNSUPPORTED_FORMAT    75  /* flag 0x0C */
#define KRO_TA_CARTRIDGE_RECOVERABLE 76  /* flag 0x0D */
#define KRO_TA_CARTRIDGE_FAILURE     77  /* flag 0x0E */
#define KRO_TA_MEMORY_CHIP           78  /* flag 0x0F */
#define KRO_TA_FORCED_EJECT          79  /* flag 0x10 */
#define KRO_TA_READ_ONLY_FORMAT      80  /* flag 0x11 */
#define KRO_TA_DIRECTORY_CORRUPTED   81  /* flag 0x12 */
#define KRO_TA_NEARING_MEDIA_LIFE    82  /* flag 0x13 */
#define KRO_TA_CLEAN_NOW             83  /* flag 0x14 */
#define KRO_TA_CLEAN_PERIODIC        84  /* flag 0x15 */
#define KRO_TA_EXPIRED_CLEANING      85  /* flag 0x16 */
#define KRO_TA_INVALID_CLEANING      86  /* flag 0x17 */
#define KRO_TA_RETENSION             87  /* flag 0x18 */
#define KRO_TA_PORT_INTERFACE        88  /* flag 0x19 */
#define KRO_TA_COOLING_FAN           89  /* flag 0x1A */
#define KRO_TA_POWER_SUPPLY          90  /* flag 0x1B */
#define KRO_TA_POWER_CONSUMPTION     91  /* flag 0x1C */
#define KRO_TA_DRIVE_MAINTENANCE     92  /* flag 0x1D */
#define KRO_TA_HARDWARE_A            93  /* flag 0x1E */
#define KRO_TA_HARDWARE_B            94  /* flag 0x1F */
#define KRO_TA_INTERFACE             95  /* flag 0x20 */
#define KRO_TA_EJECT_MEDIA           96  /* flag 0x21 */
#define KRO_TA_DOWNLOAD_FAILED       97  /* flag 0x22 */
#define KRO_TA_HUMIDITY              98  /* flag 0x23 */
#define KRO_TA_TEMPERATURE           99  /* flag 0x24 */
#define KRO_TA_VOLTAGE               100 /* flag 0x25 */
#define KRO_TA_PREDICTIVE_FAILURE    101 /* flag 0x26 */
#define KRO_TA_DIAGNOSTICS           102 /* flag 0x27 */
#define KRO_TA_LOST_STATISTICS       103 /* flag 0x32 */
#define KRO_TA_DIRECTORY_INVALID     104 /* flag 0x33 */
#define KRO_TA_SYSTEM_AREA_WRITE     105 /* flag 0x34 */
#define KRO_TA_SYSTEM_AREA_READ      106 /* flag 0x35 */
#define KRO_TA_NO_START_OF_DATA      107 /* flag 0x36 */
#define KRO_TA_LOADING_FAILURE       108 /* flag 0x37 */
#define KRO_TA_UNLOAD_FAILURE        109 /* flag 0x38 */
#define KRO_TA_AUTOMATION_INTERFACE  110 /* flag 0x39 */
#define KRO_TA_FIRMWARE_FAILURE      111 /* flag 0x3A */
#define KRO_TA_WORM_INTEGRITY        112 /* flag 0x3B */
#define KRO_TA_WORM_OVERWRITE        113 /* flag 0x3C */
/* The cartridge memory's life totals in its own unit, mebibytes (2^20
 * bytes): READ ATTRIBUTE 0220h and 0221h. */
#define KRO_CM_MIB_WRITTEN           114 /* mebibytes written in the cartridge's life */
#define KRO_CM_MIB_READ              115 /* mebibytes read in the cartridge's life */

/* Values in a statistics record and in a statistics-database record. */
#define KRO_NUM_STATS  116
#define KRO_NUM_STATDB 26

/* Classes of kro_numeric_tab. */
#define KRO_STAT_PLAIN   0 /* neither combined nor kept in the database record */
#define KRO_STAT_COUNTER 1 /* combined by sum and difference, kept in the database */
#define KRO_STAT_KEPT    4 /* kept in the database, combined as a counter too */

/* ---- Records ---------------------------------------------------------- */

/* One text per statistic; NULL means not available. The record owns its
 * texts (each a separate heap copy). */
typedef struct kro_stat {
    char *value[KRO_NUM_STATS];
} kro_stat;
typedef kro_stat *kro_stat_buf;

/* The statistics of non-zero class, in increasing statistic number
 * (position k holds kro_statdb_stats[k]). */
typedef struct kro_statdb {
    char *value[KRO_NUM_STATDB];
} kro_statdb;
typedef kro_statdb *kro_statdb_buf;

/* Names by statistic number; entry KRO_NUM_STATS is NULL. */
extern const char *kro_stat_names[KRO_NUM_STATS + 1];
/* Class by statistic number (KRO_STAT_*). */
extern const int kro_numeric_tab[KRO_NUM_STATS];
/* Statistic number held at each position of a database record. */
extern const int kro_statdb_stats[KRO_NUM_STATDB];

/* ---- TapeAlert flags -------------------------------------------------- */

/* Severity of a TapeAlert flag. */
#define KRO_ALERT_NONE        0 /* an obsolete or reserved flag */
#define KRO_ALERT_INFORMATION 1
#define KRO_ALERT_WARNING     2
#define KRO_ALERT_CRITICAL    3

/* TapeAlert flags there are, numbered from 1. */
#define KRO_TAPE_ALERT_FLAGS 64

/* One TapeAlert flag as the standard numbers and names it. */
typedef struct kro_tape_alert {
    int flag;         /* 1 to KRO_TAPE_ALERT_FLAGS: its parameter code in log page 0x2E */
    const char *name; /* "Read warning", "Cleaning required", ... */
    int severity;     /* KRO_ALERT_... */
    int stat;         /* the statistic that keeps it (KRO_TA_...), -1 for none */
} kro_tape_alert;

/* Flag `flag` (1 to KRO_TAPE_ALERT_FLAGS), or NULL for another number. */
const kro_tape_alert *kro_tape_alert_flag(int flag);
/* "information", "warning" or "critical"; "none" for KRO_ALERT_NONE and
 * any other value. */
const char *kro_tape_alert_severity(int severity);

/* ---- Operation table -------------------------------------------------- */

/* Bits of an operation word: which queries statistics collection may send. */
#define KRO_DO_INQ          0x00001L
#define KRO_DO_SN           0x00002L
#define KRO_DO_MS           0x00004L
#define KRO_DO_RS           0x00008L
#define KRO_DO_EXB_RS       0x00010L
#define KRO_DO_LS           0x00020L
#define KRO_DO_VS_RS        0x00040L
#define KRO_DO_EXB_RETRIES  0x00100L
#define KRO_DO_DLT_RS       0x00200L
#define KRO_DO_TUR          0x00400L
#define KRO_DO_RP           0x00800L
#define KRO_DO_RP_SOMETIMES 0x01000L
#define KRO_DO_MS_P10       0x02000L
#define KRO_DO_MS_P20       0x04000L
#define KRO_DO_COUNT_ADJUST 0x08000L
#define KRO_DO_MS_P0F       0x10000L
#define KRO_DO_MS_P21       0x20000L
#define KRO_DO_AIT_RS       0x40000L
#define KRO_DO_TAPE_ALERT   0x80000L  /* log page 0x2E flags by name */
#define KRO_DO_VOLUME_STATS 0x100000L /* standard pages 0x0C and 0x17 */
#define KRO_DO_READ_ATTR    0x200000L /* READ ATTRIBUTE: the cartridge memory */

/* Word in force before the drive is identified, for a "SCSI" controller. */
#define KRO_DO_START_SCSI (KRO_DO_INQ | KRO_DO_RS | KRO_DO_TUR)

/* One row: SCSI level digit followed by a product identifier, and the word.
 * An empty key matches every lookup; a NULL key ends the table. */
typedef struct kro_stat_op {
    const char *key;
    int64_t word;
} kro_stat_op;

extern const kro_stat_op kro_stat_op_tab[];

/* ---- Operations ------------------------------------------------------- */

kro_stat_buf kro_alloc_stat(void);
int kro_free_stat(kro_stat_buf b);
kro_statdb_buf kro_alloc_statdb(void);
int kro_free_statdb(kro_statdb_buf b);

/* Text of statistic n, owned by the record; NULL when absent. */
char *kro_extract_stats(kro_stat_buf b, int n);
/* res = b1 + b2 and res = b1 - b2; res may be one of the inputs. */
void kro_add_stats(kro_stat_buf b1, kro_stat_buf b2, kro_stat_buf res);
void kro_sub_stats(kro_stat_buf b1, kro_stat_buf b2, kro_stat_buf res);

/* Operation word of the first row whose key matches (case-insensitive
 * prefix match in either direction); 0 for an empty key. */
long kro_get_stat_ops(const char *key);
/* Resets the drive's own error and usage counters. */
int kro_clear_stats(kro_descriptor d);

char *kro_get_prod_id(kro_descriptor d);
/* Decimal texts in buffers of the calling thread, valid until its next call. */
char *kro_itoa(long n);
char *kro_dtoa(double x);

/* Statistics text dump: "%s is %s\n" per present statistic, then
 * "- is -\n". */
int kro_dump_stats(kro_stat_buf b, FILE *pf);
int kro_undump_stats(kro_stat_buf b, FILE *pf);

/* ---- Running totals, history and reports ------------------------------ */

/* Records in a statistics-database history: element 0 is the newest. */
#define KRO_STATDB_HISTORY 50

/* A statistics pair: element 0 the running totals, element 1 the snapshot
 * of the last collection. */
kro_stat_buf *kro_alloc_stats(void);
void kro_free_stats(kro_stat_buf *pair);
/* A pair whose snapshot is a first collection; NULL on failure. */
kro_stat_buf *kro_init_stats(kro_descriptor d);
/* Collects, adds the change since the last snapshot to the totals and makes
 * the new collection the snapshot; a failed collection changes nothing. */
int kro_update_stats(kro_descriptor d, kro_stat_buf *pair);

/* A history of KRO_STATDB_HISTORY database records. */
kro_statdb_buf *kro_alloc_statdbs(void);
void kro_free_statdbs(kro_statdb_buf *h);
/* Collects into db, replacing (and releasing) what it held. */
int kro_get_statdb(kro_descriptor d, kro_statdb_buf db);
/* A history whose newest record is a first collection; NULL on failure. */
kro_statdb_buf *kro_init_statdb(kro_descriptor d);
/* Drops the oldest record, shifts the others and collects into the newest. */
int kro_update_statdb(kro_descriptor d, kro_statdb_buf *h);

/* Listings: one database record ("%s\t%s\n" per statistic), the whole
 * history as columns, and the history of one statistic on one line. Each
 * ends as the statistics dump does, with "- is -" (the last excepted). */
int kro_dump_statdb(kro_statdb_buf db, FILE *pf);
int kro_dump_statdbs(kro_statdb_buf *h, FILE *pf);
int kro_extract_statdb(kro_statdb_buf *h, FILE *pf, int stat);

/* The drive's request-sense data drawn as a bit diagram. */
int kro_dump_rsdata(kro_descriptor d, FILE *pf);

#ifdef __cplusplus
}
#endif

#endif
