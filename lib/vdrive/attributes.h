// The cartridge memory of a virtual drive's tape and its READ ATTRIBUTE
// command, and the TapeAlert flags an operator raises on the drive.
//
// The cartridge's identity is made when the drive is created; its load
// count grows with every load and its life totals outlast resets of the
// drive's log counters. Only personas whose model lists attributes answer
// READ ATTRIBUTE; to the others it is an unknown command, as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vdrive/state.h"

namespace kro::vdrive {

class Drive;
struct Persona;

// READ ATTRIBUTE (operation code 0x8C, 16-byte CDB).
namespace read_attribute {
inline constexpr std::size_t kCdbLength = 16;
inline constexpr std::size_t kServiceAction = 1; // bits 4-0
inline constexpr uint8_t kServiceActionMask = 0x1F;
inline constexpr std::size_t kVolume = 5;
inline constexpr std::size_t kPartition = 7;
inline constexpr std::size_t kFirstAttribute = 8; // 2 bytes
inline constexpr std::size_t kAllocation = 10;    // 4 bytes
enum ServiceAction : uint8_t {
    kAttributeValues = 0x00,
    kAttributeList = 0x01,
    kSupportedAttributes = 0x05,
};
// The reply: 4 bytes of AVAILABLE DATA, then the attributes (values) or
// their 2-byte identifiers (lists). An attribute's header: identifier (2),
// read-only bit 7 and format bits 1-0 (0 binary, 1 ASCII), length (2).
inline constexpr std::size_t kReplyHeader = 4;
inline constexpr std::size_t kAttributeHeader = 5;
inline constexpr uint8_t kReadOnly = 0x80;
inline constexpr uint8_t kFormatAscii = 0x01;
// Identifiers below this one are the drive's and the medium's, read only;
// from it on they are the host's.
inline constexpr uint16_t kFirstHostAttribute = 0x0800;
} // namespace read_attribute

// The TapeAlert flag asking for a cleaning cartridge now.
inline constexpr int kTapeAlertCleanNow = 0x14;

// Gives a new drive's cartridge its identity and its first load.
void init_cartridge(DriveState &s, int drive_number);

// Puts the tape in the drive; a tape not in it before counts one load more
// and starts at the beginning of its mount partition (vendor page 0x21).
void load_cartridge(DriveState &s);

// Before the drive's log counters are reset: keeps what they counted in the
// cartridge's life totals.
void keep_cartridge_totals(DriveState &s);

// Whether the persona's drive reads its cartridges' memory.
bool has_cartridge_memory(const Persona &p);

enum class AttributeReply { ok, invalid_field };

// The reply to a READ ATTRIBUTE CDB for a drive whose persona has a
// cartridge memory and whose tape is loaded, cut to the allocation length.
AttributeReply read_attributes(Drive &d, std::span<const uint8_t> cdb, std::vector<uint8_t> &out);

// Parses "none" or flag numbers 1 to 64 separated by commas into a mask.
bool parse_tape_alerts(const std::string &text, uint64_t &mask);

// The raised flags as "N,N,...", ascending.
std::string tape_alert_text(uint64_t mask);

} // namespace kro::vdrive
