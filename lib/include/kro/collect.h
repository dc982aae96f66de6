/* kro: statistics gathered from the drive, and opening a drive by its
 * device name alone. */
#ifndef KRO_COLLECT_H
#define KRO_COLLECT_H

#include "kro/stats.h"
#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills b with the descriptor's own counters and what the drive answers.
 * 0 when collected (some statistics may be absent); -1 with the code of
 * the failure (KRO_ENOENT, KRO_EBUSY, ...) when the drive answered none of
 * the queries; -1 with KRO_EPARTIALSTAT when queries failed and the drive
 * is not reported empty. */
int kro_get_stats(kro_descriptor d, kro_stat_buf b);

/* Drive status bits (KRO_ABOT, KRO_AEOT | KRO_AEW, KRO_PROT, KRO_ONLINE)
 * derived from the statistics, waiting up to time_out seconds for the drive
 * to become ready; KRO_BUSY when the drive is busy, or a negative result. */
int kro_stats_status(kro_descriptor d, int time_out);

/* Opens a drive by device name: the system, the canonical base name and the
 * drive model are worked out here, the model by asking the drive. */
kro_descriptor kro_open(const char *name, int rdonly);

/* The identifier of the drive behind basename, newly allocated (the caller
 * frees it); NULL when it cannot be determined. */
char *kro_get_driveid(const char *basename, const char *os);

#ifdef __cplusplus
}
#endif

#endif
