// SCSI command templates and the layout of fixed-format sense data.
//
// The templates are process-global byte arrays that callers patch (transfer
// lengths, counts, page codes) just before sending them. The public ones are
// declared in kro/drive.h; the ones only the library sends are here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kro/errors.h"

extern "C" {
// REQUEST SENSE with allocation length 18.
extern unsigned char kro_cdb_request_sense[6];
// MODE SENSE of the compression pages 0x0F and 0x10, 28 bytes each.
extern unsigned char kro_cdb_mode_sense_p0f[6];
extern unsigned char kro_cdb_mode_sense_p10[6];
}

namespace kro::cdb6 {
// A 6-byte CDB: operation code, then a 24-bit big-endian transfer length or
// count in bytes 2 to 4.
inline constexpr std::size_t size = 6;
inline constexpr std::size_t opcode = 0;
inline constexpr std::size_t length_msb = 2;
inline constexpr std::size_t length_mid = 3;
inline constexpr std::size_t length_lsb = 4;
inline constexpr std::uint8_t op_request_sense = 0x03;
} // namespace kro::cdb6

namespace kro::sense {
// Fixed-format sense data as the drive returns it.
inline constexpr std::size_t response_code = 0; // bit 7: Valid
inline constexpr std::size_t flags_key = 2;   // bits 7 Filemark, 6 EOM, 5 ILI; low nibble sense key
inline constexpr std::size_t information = 3; // bytes 3-6, big-endian, signed
inline constexpr std::size_t add_length = 7;
inline constexpr std::size_t asc = 12;
inline constexpr std::size_t ascq = 13;
inline constexpr std::size_t full_size = 18;

inline constexpr std::uint8_t valid_bit = 0x80;
inline constexpr std::uint8_t filemark_bit = 0x80;
inline constexpr std::uint8_t eom_bit = 0x40;
inline constexpr std::uint8_t ili_bit = 0x20;
inline constexpr std::uint8_t key_mask = 0x0f;

// Library code for each sense key; -1 where the flag bits decide.
extern const int key_codes[16];
} // namespace kro::sense
