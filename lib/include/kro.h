/* kro: drive-independent control of magnetic-tape drives.
 *
 * The one header a program includes. Usable from C and C++. */
#ifndef KRO_H
#define KRO_H

#include "kro/background.h"
#include "kro/collect.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/helpers.h"
#include "kro/labels.h"
#include "kro/lookup.h"
#include "kro/partitions.h"
#include "kro/scsi_utils.h"
#include "kro/stats.h"
#include "kro/table.h"
#include "kro/trace.h"
#include "kro/types.h"

#endif
