/* kro: partition tables and partition operations on partition-capable
 * drives: the Medium Partition mode page, locating within a partition,
 * the mount partition, the AIT format, and the table's text dump. */
#ifndef KRO_PARTITIONS_H
#define KRO_PARTITIONS_H

#include <stdint.h>
#include <stdio.h>

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes a table holds; n_parts and max_parts are meaningful up to 63. */
#define KRO_MAX_PARTS 64

/* A partition table: the tape has partitions 0 to n_parts, partition i
 * holds partsizes[i] megabytes. */
typedef struct kro_part_table {
    int32_t n_parts;   /* number of additional partitions */
    int32_t max_parts; /* additional partitions the drive allows */
    int32_t partsizes[KRO_MAX_PARTS];
} kro_part_table;
typedef kro_part_table *kro_partbuf;

/* ---- The table ----------------------------------------------------------- */

/* A new table (contents not initialised), NULL when memory is exhausted. */
kro_partbuf kro_alloc_parts(void);
void kro_free_parts(kro_partbuf p);

int kro_extract_nparts(kro_partbuf p);
int kro_extract_maxparts(kro_partbuf p);
/* Sets max_parts to n (kept within 0..63). */
void kro_set_maxparts(kro_partbuf p, int n);
/* 0; -1 when n exceeds max_parts (or lies outside 0..63), nothing set. */
int kro_set_nparts(kro_partbuf p, int n);
/* Size of partition n in megabytes; -1 with KRO_EFAULT when n is negative
 * or above n_parts. */
long kro_extract_part_size(kro_partbuf p, int n);
/* 0; -1 with KRO_EFAULT when n is negative or above n_parts. The size is
 * stored as a 32-bit value. */
int kro_set_part_size(kro_partbuf p, int n, long size);

/* ---- The drive's partition page ------------------------------------------ */

/* MODE SENSE of the Medium Partition page (0x11) into the library's page
 * buffer: the command's result. */
int kro_part_util_get(kro_descriptor d);
/* MODE SELECT of the page last read, edited to hold table p. */
int kro_part_util_set(kro_descriptor d, kro_partbuf p);

/* Reads the drive's partition table into p: 0, or negative on failure
 * (the table is then unchanged). */
int kro_get_partitions(kro_descriptor d, kro_partbuf p);
/* Writes table p to the drive: non-negative on success. */
int kro_write_partitions(kro_descriptor d, kro_partbuf p);

/* ---- Positions ----------------------------------------------------------- */

/* The current partition, as the drive reports it; -1 with KRO_EIO when the
 * drive gives no position. */
int kro_cur_part(kro_descriptor d);
/* Locates to block 0 of the partition n further on (n may be negative). */
int kro_skip_part(kro_descriptor d, int n);
/* Locates to block blockno of partition part: 0 or the command's result on
 * success, -1 on failure. Block 0 of partition 0 of a blank tape counts as
 * reached. */
int kro_locate_part(kro_descriptor d, int blockno, int part);

/* ---- Vendor pages -------------------------------------------------------- */

/* Chooses the partition the drive uses after loading (mode page 0x21); a
 * number outside 0..max_parts means max_parts. */
int kro_set_mount_partition(kro_descriptor d, int partno);
/* Turns the AIT format on (on != 0) or off (mode page 0x31), then writes
 * table p. */
int kro_format_ait(kro_descriptor d, int on, kro_partbuf p);

/* ---- Text dump ----------------------------------------------------------- */

/* Writes the table's dump to out: the result of flushing it (0 on success). */
int kro_dump_partitions(kro_partbuf p, FILE *out);
/* Reads a dump from in into p: lines up to one beginning with "=" are
 * skipped, then the counts and one size per line, in line order. Without
 * such a line the table stays as it was. */
int kro_undump_partitions(kro_partbuf p, FILE *in);

#ifdef __cplusplus
}
#endif

#endif
