// Mode data read with MODE SENSE(6), edited, and sent back with MODE
// SELECT(6): how the partition page and the vendor pages are set.
#pragma once

#include "kro/types.h"

namespace kro::partitions {

// Sends the first `length` bytes of `data` with MODE SELECT(6), page
// format, as operation `op`. The header's mode data length and medium
// type, which a select must leave zero, are cleared first; the parameter
// list length is the bytes sent. The result of kro_do_scsi_command.
int select_mode_data(kro_descriptor d, const char *op, unsigned char *data, int length,
                     int timeout);

} // namespace kro::partitions
