// Sending one of the SCSI utilities' commands through the drive's
// pass-through device.
#include "kro/drive.h"
#include "scsi_utils/listings.h"

namespace kro::scsi_utils {

int send(kro_descriptor d, const Command &c, std::array<std::uint8_t, 10> cdb,
         std::uint8_t *reply) {
    return kro_do_scsi_command(d, c.op, cdb.data(), c.cdb_len, reply, c.reply_len, c.timeout, 0);
}

} // namespace kro::scsi_utils
