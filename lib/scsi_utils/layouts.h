// The commands the SCSI utilities send and the byte layouts of what they
// read: data only. Every command is copied from its template into a buffer
// of the call before it is patched, so no call sees another's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
/* clang-format on */

// LOCATE(10): the logical block address, big-endian.
inline constexpr std::size_t kLocateAddress = 3; // bytes 3 to 6

// LOG SENSE: page control "cumulative" and the page code share byte 2.
inline constexpr std::size_t kLogPageByte = 2;
inline constexpr std::uint8_t kLogCumulative = 0x40;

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

// Mode parameter data of MODE SENSE(6).
namespace mode {
inline constexpr std::size_t kDataLength = 0; // bytes after this one
inline constexpr std::size_t kMediumType = 1;
inline constexpr std::size_t kDeviceSpecific = 2;
inline constexpr std::size_t kBlockDescriptorLength = 3;
inline constexpr std::size_t kHeaderLength = 4;
inline constexpr std::size_t kBlockDescriptor = 8;
inline constexpr std::size_t kPageHeader = 2; // page code (low 6 bits), page length
inline constexpr std::uint8_t kPageCodeMask = 0x3F;
} // namespace mode

// Log page: page code, reserved, page length (2 bytes); then parameters of
// code (2 bytes), control flags, length and value.
namespace log {
inline constexpr std::size_t kPageCode = 0;
inline constexpr std::size_t kPageLength = 2;
inline constexpr std::size_t kHeaderLength = 4;
inline constexpr std::size_t kParamFlags = 2;
inline constexpr std::size_t kParamLength = 3;
inline constexpr std::size_t kParamHeader = 4;
} // namespace log

} // namespace kro::scsi_utils
