/* kro: drive-independent control of magnetic-tape drives.
 *
 * The one header a program includes. Usable from C and C++.
 *
 * Threads: any number of threads may each use their own descriptors at the
 * same time; one descriptor is used by one thread at a time. Calls that
 * touch no descriptor (lookup, table walks, names, tracing) are safe from
 * any thread. The outcome of an operation (kro_errno, kro_get_error, the
 * sense data) belongs to the thread that ran it, and so do the texts that
 * calls return in the library's own buffers (kro_get_os, kro_itoa,
 * kro_list_all, ...): valid until that thread's next such call. A
 * background operation (kro_fork) may be started from any thread while
 * others work; its process takes none of their drives with it. */
#ifndef KRO_H
#define KRO_H

#include "kro/background.h"
#include "kro/collect.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/health.h"
#include "kro/helpers.h"
#include "kro/labels.h"
#include "kro/log_pages.h"
#include "kro/lookup.h"
#include "kro/partitions.h"
#include "kro/scsi_utils.h"
#include "kro/stats.h"
#include "kro/table.h"
#include "kro/trace.h"
#include "kro/types.h"

#endif
