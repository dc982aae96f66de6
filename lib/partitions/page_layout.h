// The Medium Partition mode page (0x11) as MODE SENSE(6) returns it and
// MODE SELECT(6) takes it back: the 4-byte mode parameter header, one 8-byte
// block descriptor, then the page with one big-endian 16-bit size per
// partition. The sizes count the unit the page names: bytes, kilobytes or
// megabytes (PSUM 00b to 10b), or 10^n bytes with n in the partition units
// field (PSUM 11b). Today's drives hold far more than 65535 MB; LTO drives
// report and take their sizes in 10^9-byte units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kro/partitions.h"

namespace kro::partition_page {

// clang-format off
inline constexpr std::size_t mode_data_length   = 0;  // header: bytes that follow this one
inline constexpr std::size_t medium_type        = 1;
inline constexpr std::size_t page_code          = 12;
inline constexpr std::size_t page_length        = 13; // page bytes after this one
inline constexpr std::size_t max_additional     = 14; // additional partitions the drive allows
inline constexpr std::size_t additional_defined = 15; // additional partitions on the tape
inline constexpr std::size_t flags              = 16; // FDP SDP IDP PSUM(2) POFM CLEAR ADDP
inline constexpr std::size_t partition_units    = 18; // low 4 bits: n of PSUM 11b's 10^n bytes
inline constexpr std::size_t first_size         = 20; // size of partition i at 20 + 2i
// clang-format on

// The page and its header as one buffer: room for the 64 sizes a table holds.
inline constexpr std::size_t size = 148;
static_assert(first_size + 2 * KRO_MAX_PARTS == size);

// Bytes before the page's own length byte counts from: parameter list
// length = page length + this.
inline constexpr std::size_t length_bias = page_length + 1;

inline constexpr std::uint8_t code = 0x11;
inline constexpr std::uint8_t initiator_defined = 0x20; // IDP
inline constexpr std::uint8_t psum_mask = 0x18;
inline constexpr int psum_shift = 3;
inline constexpr std::uint8_t psum_megabytes = 0x10;   // PSUM 10b
inline constexpr std::uint8_t psum_power_of_ten = 0x18; // PSUM 11b
inline constexpr std::uint8_t units_mask = 0x0F;
// The unit of sizes beyond 16 bits of megabytes: 10^9 bytes, 1000 MB.
inline constexpr int large_units = 9;
inline constexpr long megabytes_per_large_unit = 1000;
inline constexpr long largest_field = 0xFFFF;
// Partitions on format (POFM): the select only takes effect with FORMAT MEDIUM.
inline constexpr std::uint8_t partition_on_format = 0x04;

// Offset of the high byte of partition i's size.
constexpr std::size_t size_at(int i) { return first_size + 2 * static_cast<std::size_t>(i); }

// Megabytes (10^6 bytes, rounded down) of a size field holding `raw` units
// as the page's flags and partition units byte name them, at most the
// largest 32-bit size. Sizes in 10^n bytes (PSUM 11b, what LTO drives
// report) are converted; the other size units are read as megabytes, as the
// library always has: the kernel's emulated drive says bytes (PSUM 00b) for
// sizes it means otherwise, and refuses a table built from their value in
// bytes.
constexpr std::int32_t megabytes(unsigned raw, std::uint8_t flags_byte, std::uint8_t units_byte) {
    const int psum = (flags_byte & psum_mask) >> psum_shift;
    if (psum != 3)
        return static_cast<std::int32_t>(raw);
    const int power = units_byte & units_mask;
    unsigned long long mb = raw;
    for (int p = power; p < 6; ++p)
        mb /= 10;
    for (int p = 6; p < power && mb != 0; ++p)
        mb = mb > 0x7FFFFFFFull ? mb : mb * 10;
    return mb > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<std::int32_t>(mb);
}
static_assert(megabytes(1500, 0x18, 9) == 1500000);
static_assert(megabytes(65535, 0x10, 0) == 65535);
static_assert(megabytes(65535, 0x00, 9) == 65535);
static_assert(megabytes(65535, 0x18, 15) == 0x7FFFFFFF);

} // namespace kro::partition_page

namespace kro::partitions {

// A partition count from outside (the drive's page, a dump, a caller) kept
// where it indexes the 64 sizes: 0 to 63.
constexpr int clamp_count(long n) {
    return n < 0 ? 0 : n > KRO_MAX_PARTS - 1 ? KRO_MAX_PARTS - 1 : static_cast<int>(n);
}

} // namespace kro::partitions
