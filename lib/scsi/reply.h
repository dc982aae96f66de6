// What a pass-through interface reports of one SCSI command, and what one
// command may carry: the layout shared by the interface of a device node
// (linux/sg_interface.h) and the transport that judges replies
// (transport/transport.h).
//
// Sizing: a command carries its data in one transfer sized to the request,
// from nothing up to the largest block a 6-byte tape command can describe;
// a larger request is refused before anything reaches the device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kro::scsi {

// The largest data part of one command, either way: the 24-bit transfer
// length of READ(6) and WRITE(6), which bounds every tape block.
inline constexpr int max_transfer = 0xFFFFFF;

// The most sense bytes a reply may carry: the largest fixed or descriptor
// format sense there is.
inline constexpr std::size_t max_sense_size = 252;

// The status a reply stands for, as kro_scsi_check takes it.
enum Status : int {
    status_good = 0,
    status_check_condition = 2,
    status_busy = 4,
    status_failed = 255, // transfer failed or the host adapter reported an error
};

// What the pass-through interface reports of one command.
struct Reply {
    bool sent = false;          // the request reached the driver
    int status = status_failed; // one of Status
    bool has_sense = false;     // `sense` holds the failing command's sense
    std::array<std::uint8_t, max_sense_size> sense{};
    std::size_t sense_length = 0; // bytes of `sense` the driver filled
    // Data bytes received: the request less the driver's residual (none for
    // a command that sends data); -1 for a failed transfer.
    int length = -1;
    int error = 0; // the errno of a request the driver refused
};

// Whether a request of `data_len` data bytes (either way) may be sent.
inline bool fits(int data_len) { return data_len >= 0 && data_len <= max_transfer; }

} // namespace kro::scsi
