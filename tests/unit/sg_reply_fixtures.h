// Replies of the sg driver's v3 interface as SG_IO hands them back: the
// status fields of the completed header and the sense bytes it wrote.
//
// CHECK CONDITION: status 0x02, masked_status 0x01 (the status shifted
// right by one), driver_status 0x08 (DRIVER_SENSE), sb_len_wr the sense
// bytes written (18 for fixed-format sense). A transfer that failed below
// the device shows only in host_status.
#pragma once

#include <scsi/sg.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace fixtures {

using Sense = std::array<std::uint8_t, 18>;

struct Completion {
    unsigned char status;
    unsigned short host_status;
    unsigned short driver_status;
    unsigned char sb_len_wr;
    Sense sense;
};

inline constexpr Completion good = {0x00, 0, 0, 0, {}};

// clang-format off
// READ(6) of 4096 bytes meets a 1024-byte block: ILI, INFORMATION +3072.
inline constexpr Sense ili_short_block_sense = {
    0xf0,                   // Valid, current error, fixed format
    0x00,                   // segment
    0x20,                   // ILI, sense key 0 NO SENSE
    0x00, 0x00, 0x0c, 0x00, // INFORMATION 3072
    0x0a,                   // additional length
    0x00, 0x00, 0x00, 0x00, // command-specific information
    0x00, 0x00,             // ASC/ASCQ 00/00
    0x00,                   // FRU
    0x00, 0x00, 0x00,       // sense-key specific
};

// READ(6) of 512 bytes meets a 1024-byte block: ILI, INFORMATION -512.
inline constexpr Sense ili_long_block_sense = {
    0xf0, 0x00, 0x20,
    0xff, 0xff, 0xfe, 0x00, // INFORMATION -512
    0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// READ(6) of 4096 bytes meets a file mark.
inline constexpr Sense filemark_sense = {
    0xf0, 0x00,
    0x80,                   // Filemark, NO SENSE
    0x00, 0x00, 0x10, 0x00, // INFORMATION 4096 (nothing transferred)
    0x0a, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01,             // ASC/ASCQ 00/01 filemark detected
    0x00, 0x00, 0x00, 0x00,
};

// WRITE(6) in the early-warning zone.
inline constexpr Sense end_of_medium_sense = {
    0xf0, 0x00,
    0x40,                   // EOM, NO SENSE
    0x00, 0x00, 0x00, 0x00, // INFORMATION 0
    0x0a, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x02,             // ASC/ASCQ 00/02 end-of-partition/medium detected
    0x00, 0x00, 0x00, 0x00,
};
// clang-format on

inline constexpr Completion check_condition(const Sense &sense) {
    return {0x02, 0, 0x08, 18, sense};
}

inline constexpr Completion ili_short_block = check_condition(ili_short_block_sense);
inline constexpr Completion ili_long_block = check_condition(ili_long_block_sense);
inline constexpr Completion filemark = check_condition(filemark_sense);
inline constexpr Completion end_of_medium = check_condition(end_of_medium_sense);

// ILI with any INFORMATION value, for residues no drive should report.
inline constexpr Completion ili_with_information(std::uint32_t info) {
    Sense s = ili_short_block_sense;
    s[3] = static_cast<std::uint8_t>(info >> 24);
    s[4] = static_cast<std::uint8_t>(info >> 16);
    s[5] = static_cast<std::uint8_t>(info >> 8);
    s[6] = static_cast<std::uint8_t>(info);
    return check_condition(s);
}

// Sense key only, as for NOT READY, DATA PROTECT, BLANK CHECK, MEDIUM ERROR:
// current error, fixed format, no Valid bit.
inline constexpr Completion with_sense_key(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    return check_condition({0x70, 0x00, key, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0});
}

inline constexpr Completion busy = {0x08, 0, 0, 0, {}};
// The host adapter gave up: DID_TIME_OUT, no SCSI status.
inline constexpr Completion host_timeout = {0x00, 0x03, 0, 0, {}};
// A bus reset: DID_RESET.
inline constexpr Completion host_reset = {0x00, 0x08, 0, 0, {}};

// The header SG_IO hands back for a command of `requested` data bytes
// (`sending`: data out) of which the device moved all but `resid`; its
// sense buffer is `sense_buffer`, filled as the driver would.
inline sg_io_hdr completed(const Completion &c, unsigned requested, int resid, bool sending,
                           std::uint8_t *sense_buffer) {
    sg_io_hdr h{};
    h.interface_id = 'S';
    h.dxfer_direction = requested == 0 ? SG_DXFER_NONE
                        : sending      ? SG_DXFER_TO_DEV
                                       : SG_DXFER_FROM_DEV;
    h.dxfer_len = requested;
    h.sbp = sense_buffer;
    h.mx_sb_len = 252;
    h.status = c.status;
    h.masked_status = static_cast<unsigned char>(c.status >> 1);
    h.host_status = c.host_status;
    h.driver_status = c.driver_status;
    h.sb_len_wr = c.sb_len_wr;
    h.resid = resid;
    if (c.sb_len_wr > 0)
        std::memcpy(sense_buffer, c.sense.data(), c.sb_len_wr);
    if (h.masked_status != 0 || h.host_status != 0 || h.driver_status != 0)
        h.info = SG_INFO_CHECK;
    return h;
}

} // namespace fixtures
