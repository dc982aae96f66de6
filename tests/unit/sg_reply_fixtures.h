// Replies of the sg driver's old interface, byte for byte, as read() hands
// them back: the 36-byte header (x86-64 layout), then the data.
//
// Header: pack_len, reply_len, pack_id, result (4 little-endian bytes each);
// then one little-endian word of bit fields: bit 0 twelve_byte, bits 1-5
// target_status (the SCSI status shifted right by one), bits 6-13
// host_status, bits 14-21 driver_status, bits 22-31 other_flags; then 16
// bytes of sense.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fixtures {

using Header = std::array<std::uint8_t, 36>;

// A command that went through cleanly.
inline constexpr Header good = {
    0x00, 0x00, 0x00, 0x00,                                     // pack_len
    0xdc, 0x1f, 0x00, 0x00,                                     // reply_len 8156
    0x00, 0x00, 0x00, 0x00,                                     // pack_id
    0x00, 0x00, 0x00, 0x00,                                     // result 0
    0x00, 0x00, 0x00, 0x00,                                     // target 0, host 0, driver 0
    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // no sense
};

// CHECK CONDITION: target_status 0x01 (status 0x02 >> 1) -> word bit 1;
// driver_status 0x08 (DRIVER_SENSE) -> 0x08 << 14 = 0x20000.
#define FIXTURE_CHECK_CONDITION_HEAD                                                               \
    0x00, 0x00, 0x00, 0x00,     /* pack_len */                                                     \
        0xdc, 0x1f, 0x00, 0x00, /* reply_len 8156 */                                               \
        0x00, 0x00, 0x00, 0x00, /* pack_id */                                                      \
        0x00, 0x00, 0x00, 0x00, /* result 0: the transfer itself worked */                         \
        0x02, 0x00, 0x02, 0x00  /* target_status 0x01, driver_status 0x08 */

// READ(6) of 4096 bytes meets a 1024-byte block: ILI, INFORMATION +3072.
inline constexpr Header ili_short_block = {
    FIXTURE_CHECK_CONDITION_HEAD,
    0xf0, // Valid, current error, fixed format
    0x00, // segment
    0x20, // ILI, sense key 0 NO SENSE
    0x00,
    0x00,
    0x0c,
    0x00, // INFORMATION 3072
    0x0a, // additional length
    0x00,
    0x00,
    0x00,
    0x00, // command-specific information
    0x00,
    0x00, // ASC 00, ASCQ 00
    0x00,
    0x00, // FRU, sense-key specific
};

// READ(6) of 512 bytes meets a 1024-byte block: ILI, INFORMATION -512.
inline constexpr Header ili_long_block = {
    FIXTURE_CHECK_CONDITION_HEAD,
    0xf0, // Valid, fixed format
    0x00, // segment
    0x20, // ILI, NO SENSE
    0xff,
    0xff,
    0xfe,
    0x00, // INFORMATION -512
    0x0a, // additional length
    0x00,
    0x00,
    0x00,
    0x00, // command-specific information
    0x00,
    0x00, // ASC/ASCQ 00/00
    0x00,
    0x00, // FRU, sense-key specific
};

// READ(6) of 4096 bytes meets a file mark.
inline constexpr Header filemark = {
    FIXTURE_CHECK_CONDITION_HEAD,
    0xf0, // Valid
    0x00, // segment
    0x80, // Filemark, NO SENSE
    0x00,
    0x00,
    0x10,
    0x00, // INFORMATION 4096 (nothing transferred)
    0x0a, // additional length
    0x00,
    0x00,
    0x00,
    0x00, // command-specific information
    0x00,
    0x01, // ASC/ASCQ 00/01 filemark detected
    0x00,
    0x00, // FRU, sense-key specific
};

// WRITE(6) in the early-warning zone.
inline constexpr Header end_of_medium = {
    FIXTURE_CHECK_CONDITION_HEAD,
    0xf0, // Valid
    0x00, // segment
    0x40, // EOM, NO SENSE
    0x00,
    0x00,
    0x00,
    0x00, // INFORMATION 0
    0x0a, // additional length
    0x00,
    0x00,
    0x00,
    0x00, // command-specific information
    0x00,
    0x02, // ASC/ASCQ 00/02 end-of-partition/medium detected
    0x00,
    0x00, // FRU, sense-key specific
};

// ILI with any INFORMATION value, for residues no drive should report.
inline constexpr Header ili_with_information(std::uint32_t info) {
    return Header{
        FIXTURE_CHECK_CONDITION_HEAD,
        0xf0, // Valid, fixed format
        0x00, // segment
        0x20, // ILI, NO SENSE
        static_cast<std::uint8_t>(info >> 24),
        static_cast<std::uint8_t>(info >> 16),
        static_cast<std::uint8_t>(info >> 8),
        static_cast<std::uint8_t>(info), // INFORMATION
        0x0a,                            // additional length
        0x00,
        0x00,
        0x00,
        0x00, // command-specific information
        0x00,
        0x00, // ASC/ASCQ 00/00
        0x00,
        0x00, // FRU, sense-key specific
    };
}

// Sense key only, as for NOT READY, DATA PROTECT, BLANK CHECK, MEDIUM ERROR.
inline constexpr Header with_sense_key(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    return Header{
        FIXTURE_CHECK_CONDITION_HEAD,
        0x70, // current error, fixed format, no Valid
        0x00, // segment
        key,  // sense key, no flag bits
        0x00,
        0x00,
        0x00,
        0x00, // INFORMATION
        0x0a, // additional length
        0x00,
        0x00,
        0x00,
        0x00, // command-specific information
        asc,
        ascq, // ASC/ASCQ
        0x00,
        0x00, // FRU, sense-key specific
    };
}

// BUSY status: target_status 0x04 (status 0x08 >> 1) -> word 0x08.
inline constexpr Header busy = {
    0x00, 0x00, 0x00, 0x00, // pack_len
    0xdc, 0x1f, 0x00, 0x00, // reply_len
    0x00, 0x00, 0x00, 0x00, // pack_id
    0x00, 0x00, 0x00, 0x00, // result 0
    0x08, 0x00, 0x00, 0x00, // target_status 0x04
    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// The host adapter gave up (time-out): result EBUSY (16), no SCSI status.
inline constexpr Header host_timeout = {
    0x00, 0x00, 0x00, 0x00, // pack_len
    0xdc, 0x1f, 0x00, 0x00, // reply_len
    0x00, 0x00, 0x00, 0x00, // pack_id
    0x10, 0x00, 0x00, 0x00, // result EBUSY
    0x00, 0x00, 0x00, 0x00, // no status
    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// A bus reset: result EIO (5), host_status DID_RESET (8) -> 8 << 6 = 0x200.
inline constexpr Header host_reset = {
    0x00, 0x00, 0x00, 0x00, // pack_len
    0xdc, 0x1f, 0x00, 0x00, // reply_len
    0x00, 0x00, 0x00, 0x00, // pack_id
    0x05, 0x00, 0x00, 0x00, // result EIO
    0x00, 0x02, 0x00, 0x00, // host_status 0x08
    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

#undef FIXTURE_CHECK_CONDITION_HEAD

// A reply as read() returns it: header, then `data_len` data bytes 0, 1, 2, ...
inline std::vector<std::uint8_t> reply(const Header &h, std::size_t data_len) {
    std::vector<std::uint8_t> r(h.begin(), h.end());
    for (std::size_t i = 0; i < data_len; ++i)
        r.push_back(static_cast<std::uint8_t>(i));
    return r;
}

} // namespace fixtures
