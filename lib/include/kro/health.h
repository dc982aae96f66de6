/* kro: how a drive is doing: the TapeAlert flags it raises (their names
 * and severities: kro_tape_alert_flag, kro/stats.h), whether it wants
 * cleaning, and its error counters. */
#ifndef KRO_HEALTH_H
#define KRO_HEALTH_H

#include <stdint.h>

#include "kro/stats.h"
#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error counters and health ------------------------------------------ */

/* The drive's error and traffic counters over its life or since it was
 * last reset, as its error-counter log pages give them (drives without
 * those pages: the error counts of their sense data); -1 where the drive
 * tells nothing. */
typedef struct kro_error_counters {
    int64_t read_corrected;
    int64_t read_uncorrected;
    int64_t write_corrected;
    int64_t write_uncorrected;
    int64_t bytes_read;
    int64_t bytes_written;
} kro_error_counters;

typedef struct kro_health {
    int tapealert;                         /* 1 when the drive keeps TapeAlert flags */
    int n_raised;                          /* flags raised, in raised[0..n_raised-1] */
    int raised[KRO_TAPE_ALERT_FLAGS];      /* their numbers, increasing */
    int cleaning;                          /* 1 cleaning wanted, 0 not, -1 unknown */
    kro_error_counters counters;
} kro_health;

/* Asks the drive how it is doing: 0 with h filled, or a negative result
 * with kro_errno set. A drive that keeps no TapeAlert flags or no error
 * counters is no failure: those parts read as unknown. */
int kro_get_health(kro_descriptor d, kro_health *h);

#ifdef __cplusplus
}
#endif

#endif
