#include "partitions/mode_select.h"

#include "kro/drive.h"
#include "scsi/pages.h"

namespace kro::partitions {

int select_mode_data(kro_descriptor d, const char *op, unsigned char *data, int length,
                     int timeout) {
    data[scsi::mode::kDataLength] = 0;
    data[scsi::mode::kMediumType] = 0;
    // MODE SELECT(6) with PF set; byte 4 is the parameter list length.
    unsigned char cdb[6] = {0x15, 0x10, 0x00, 0x00, static_cast<unsigned char>(length), 0x00};
    return kro_do_scsi_command(d, op, cdb, sizeof cdb, data, length, timeout, 1);
}

} // namespace kro::partitions
