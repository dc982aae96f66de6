// The virtual drive as a SCSI stream device: one command in, status, sense
// and data out. The sg node feeds it; later back ends can too.
#pragma once

#include "vdrive/drive.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kro::vdrive {

struct ScsiReply {
    uint8_t status = 0; // SCSI status byte
    bool has_sense = false;
    std::array<uint8_t, 18> sense{}; // fixed format, when has_sense
    std::vector<uint8_t> data;       // data-in, at most the allocation the caller allowed
};

// Runs one command on `drive` (the caller holds the drive's operation lock).
// `data_out` is what the initiator sends; `max_in` bounds the data-in.
// `storage` is memory the reply's data-in may reuse (its contents are
// dropped), so that a stream of large reads does not allocate each block.
ScsiReply execute_scsi(Drive &drive, std::span<const uint8_t> cdb,
                       std::span<const uint8_t> data_out, size_t max_in,
                       std::vector<uint8_t> storage = {});

} // namespace kro::vdrive
