// The layout of fixed-format sense data, as the drive returns it to
// REQUEST SENSE (18 bytes, 32 with the vendor bytes), and the library code
// each sense key gives. The library's only declaration of sense bytes: the
// transport reads the outcome of a command with it, the statistics decode
// the drive's state from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kro::sense {

inline constexpr std::size_t response_code = 0; // bit 7 Valid; low 4 bits: current partition
inline constexpr std::size_t flags_key = 2;   // bits 7 Filemark, 6 EOM, 5 ILI; low nibble sense key
inline constexpr std::size_t information = 3; // bytes 3-6, big-endian, signed
inline constexpr std::size_t add_length = 7;
inline constexpr std::size_t asc = 12;
inline constexpr std::size_t ascq = 13;
inline constexpr std::size_t full_size = 18;
inline constexpr std::size_t long_size = 32; // with the vendor bytes below

inline constexpr std::uint8_t valid_bit = 0x80;
inline constexpr std::uint8_t filemark_bit = 0x80;
inline constexpr std::uint8_t eom_bit = 0x40;
inline constexpr std::uint8_t ili_bit = 0x20;
inline constexpr std::uint8_t key_mask = 0x0f;
inline constexpr std::uint8_t partition_mask = 0x0f;

inline constexpr std::uint8_t key_illegal_request = 0x5;

// Library code for each sense key; -1 where the flag bits decide.
extern const int key_codes[16];

// Whether sense data reports ILLEGAL REQUEST: the drive refused the command
// itself, as it refuses a page or command it does not have. A UNIT ATTENTION
// (a tape changed, a reset) gives the library the same code, so the code
// alone does not say that the drive lacks something.
inline bool illegal_request(const unsigned char *sense) {
    return (sense[flags_key] & key_mask) == key_illegal_request;
}

// Exabyte extended sense.
namespace exb {
inline constexpr std::size_t underrun = 11;
inline constexpr std::size_t error_count = 16; // 3 bytes
inline constexpr std::size_t status19 = 19;    // bit 0 BOT, 1 TNP, 7 PF
inline constexpr std::size_t status20 = 20;    // bit 5 write protect
inline constexpr std::size_t status21 = 21;    // bit 2 PEOT, 3 clean, 4 cleaned
inline constexpr std::size_t remaining = 23;   // 3 bytes
inline constexpr std::size_t track_retry = 26;
} // namespace exb

// DLT extended sense.
namespace dlt {
inline constexpr std::size_t motion_hours = 19; // 2 bytes
inline constexpr std::size_t power_hours = 21;  // 4 bytes
inline constexpr std::size_t remaining = 25;    // 4 bytes, units of 4
inline constexpr double remaining_unit = 4;
} // namespace dlt

// AIT extended sense.
namespace ait {
inline constexpr std::size_t remaining = 22; // 4 bytes
inline constexpr std::size_t cleaning = 26;  // bit 3
} // namespace ait

static_assert(ascq < full_size && information + 4 <= full_size);
static_assert(exb::track_retry < long_size && dlt::remaining + 4 <= long_size &&
              ait::cleaning < long_size);

} // namespace kro::sense
