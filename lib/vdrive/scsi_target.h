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
    // The data-in, at most the allocation the caller allowed: the bytes a
    // command made up, or, for blocks read from the tape, where they lie in
    // the image of the current partition (a block's bytes are copied once,
    // when the reply is delivered, instead of once here and again then).
    std::vector<uint8_t> data;
    std::vector<Object> recorded;

    size_t data_in_length() const;
    // Cuts the data-in to `max` bytes.
    void cut_data_in(size_t max);
};

// The sense of a block the drive cannot read (MEDIUM ERROR, unrecovered
// read error), for recorded blocks that fail when their reply is delivered.
std::array<uint8_t, 18> unreadable_block_sense();

// Runs one command on `drive` (the caller holds the drive's operation lock).
// `data_out` is what the initiator sends; `max_in` bounds the data-in.
ScsiReply execute_scsi(Drive &drive, std::span<const uint8_t> cdb,
                       std::span<const uint8_t> data_out, size_t max_in);

} // namespace kro::vdrive
