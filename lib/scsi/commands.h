// SCSI command templates.
//
// The templates are byte arrays that callers patch (transfer lengths,
// counts, page codes) just before sending them; each thread has its own
// copy, so a length patched in one thread never reaches another's command.
// The public ones are declared in kro/drive.h; the ones only the library
// sends are here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kro/errors.h"
// The replies to these commands are read with the sense layout.
#include "scsi/sense.h"

extern "C" {
// REQUEST SENSE with allocation length 18.
extern KRO_THREAD_LOCAL unsigned char kro_cdb_request_sense[6];
// MODE SENSE of the compression pages 0x0F and 0x10, 28 bytes each.
extern KRO_THREAD_LOCAL unsigned char kro_cdb_mode_sense_p0f[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_mode_sense_p10[6];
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
