/* kro: helpers built on the drive operations: describing a device file,
 * walking and listing the supported-drive table, retrying an operation,
 * clearing descriptor states and checking that a tape is blank. */
#ifndef KRO_HELPERS_H
#define KRO_HELPERS_H

#include <stdio.h>

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Device files and the supported-drive table ---------------------- */

/* Describes every row of d naming the device file name on out. -1 with
 * KRO_ENOENT when no row names it. */
int kro_describe_dev(kro_descriptor d, const char *name, FILE *out);

/* Walks the supported-drive table: kro_first_supported starts a walk,
 * each kro_next_supported returns a new descriptor for the next entry
 * (the caller closes it), NULL at the end of the table or when the entry
 * gives no descriptor (then the cursor stays on that entry). */
void kro_first_supported(int *cursor);
kro_descriptor kro_next_supported(int *cursor);

/* Prints every supported drive with its densities, compression and block
 * modes on out. Returns 0. */
int kro_list_supported(FILE *out);

/* Checks the supported-drive table for entries that give no descriptor,
 * device files without exactly one default row, entries that an earlier
 * entry hides from lookup, missing translation tables and malformed name
 * patterns; writes the report to out. */
void kro_check_table(FILE *out);

/* ---- Retry and descriptor states -------------------------------------- */

typedef int (*kro_retry_operation)(kro_descriptor d, void *buffer, int length);

/* Runs op, and while it fails (except on blank tape) repositions to where
 * it started (back over a file mark, forward over it, forward to the
 * block) and runs it again, at most n more times. Counts the retries in
 * d->nretries and a final failure in d->nfailretries. */
int kro_retry(kro_descriptor d, int n, kro_retry_operation op, void *buffer, int length);

/* Forget a latched unrecovered error, and the last operation (so that no
 * file marks are owed at close). 0, or -1 for a NULL descriptor. */
int kro_clear_unrecovered(kro_descriptor d);
int kro_clear_write_state(kro_descriptor d);

/* Rewinds and reads one block through SCSI pass-through: the read's
 * result. A negative result with KRO_EBLANK means the tape is blank. */
int kro_verify_blank(kro_descriptor d);

#ifdef __cplusplus
}
#endif

#endif
