/* kro: running one drive operation in a background process and collecting
 * its outcome through a pipe. */
#ifndef KRO_BACKGROUND_H
#define KRO_BACKGROUND_H

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Splits off the background process: -1 on failure, 0 in the background
 * process, 1 in the calling process. The devices of d are closed first. */
int kro_fork(kro_descriptor d);

/* In the background process: sends the current code and message to the
 * calling process and ends the process with status 0. Returns -1 only when
 * there is no report channel (or d is NULL). */
int kro_report(kro_descriptor d);

/* 0 when no background operation is running, -1 with KRO_EBUSY while it
 * runs. Changes nothing: kro_wait must still collect the report. */
int kro_check(kro_descriptor d);

/* Waits for the report and takes over its code and message: 0 when the
 * background operation succeeded, -1 otherwise. */
int kro_wait(kro_descriptor d);

#ifdef __cplusplus
}
#endif

#endif
