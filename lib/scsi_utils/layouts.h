// The commands the SCSI utilities send and the byte layouts of what they
// read: data only. Every command is copied from its template into a buffer
// of the call before it is patched, so no call sees another's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "scsi/pages.h"

namespace kro::scsi_utils {

// One command: its bytes, its length, the bytes asked for, the name the
// transport puts into messages and its time-out in seconds.
struct Command {
    std::array<std::uint8_t, 10> cdb;
    int cdb_len;
    int reply_len;
    const char *op;
    int timeout;
};

/* clang-format off */
//                                      CDB                                                            len  reply  name          time-out
inline constexpr Command kLocate      {{0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10,  0,     "Locate",     300};
inline constexpr Command kInquiry     {{0x12, 0x00, 0x00, 0x00, 0xFF, 0x00},                         6,   255,   "inquire",    5};
inline constexpr Command kModeSense   {{0x1A, 0x00, 0x3F, 0x00, 0xFF, 0x00},                         6,   255,   "Mode sense", 5};
inline constexpr Command kLogPageList {{0x4D, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}, 10,  255,   "log sense",  5};
inline constexpr Command kLogPage     {{0x4D, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}, 10,  4096,  "log sense",  5};
inline constexpr Command kBlockLimits {{0x05, 0x00, 0x00, 0x00, 0x00, 0x00},                         6,   6,     "Read Block Limits", 5};
/* clang-format on */

// LOG SENSE: the page code (with the cumulative-values bits) in byte 2, the
// allocation length in bytes 7 and 8.
inline constexpr std::size_t kLogSenseAllocation = 7;

// READ BLOCK LIMITS data: granularity, the largest block (3 bytes) and the
// smallest (2 bytes).
namespace block_limits {
inline constexpr std::size_t kMaximum = 1;
inline constexpr std::size_t kMinimum = 4;
} // namespace block_limits

// LOCATE(10): the change-partition bit, the logical block address
// (big-endian) and the partition to change to.
inline constexpr std::size_t kLocateFlags = 1;
inline constexpr std::uint8_t kLocateChangePartition = 0x02;
inline constexpr std::size_t kLocateAddress = 3; // bytes 3 to 6
inline constexpr std::size_t kLocatePartition = 8;

// INQUIRY data.
namespace inquiry {
inline constexpr std::size_t kDeviceType = 0; // low 6 bits
inline constexpr std::uint8_t kDeviceTypeMask = 0x3F;
inline constexpr std::size_t kVersions = 2; // ISO bits 7-6, ECMA 5-3, ANSI 2-0
inline constexpr std::size_t kFormat = 3;   // AENC bit 7, TrmIOP bit 6, format bits 5-0
inline constexpr std::uint8_t kFormatMask = 0x3F;
inline constexpr std::size_t kFlags = 7;
inline constexpr std::size_t kSize = 255;
} // namespace inquiry

// Mode parameter data and log pages: the layouts every SCSI reader uses.
namespace mode = kro::scsi::mode;
namespace log = kro::scsi::log;

} // namespace kro::scsi_utils
