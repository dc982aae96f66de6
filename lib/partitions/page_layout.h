// The Medium Partition mode page (0x11) as MODE SENSE(6) returns it and
// MODE SELECT(6) takes it back: the 4-byte mode parameter header, one 8-byte
// block descriptor, then the page with one big-endian 16-bit size per
// partition.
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
inline constexpr std::size_t flags              = 16;
inline constexpr std::size_t first_size         = 20; // size of partition i at 20 + 2i
// clang-format on

// The page and its header as one buffer: room for the 64 sizes a table holds.
inline constexpr std::size_t size = 148;
static_assert(first_size + 2 * KRO_MAX_PARTS == size);

// Bytes before the page's own length byte counts from: parameter list
// length = page length + this.
inline constexpr std::size_t length_bias = page_length + 1;

inline constexpr std::uint8_t code = 0x11;
// Initiator-defined partitions (IDP), sizes in megabytes (PSUM 10b).
inline constexpr std::uint8_t initiator_defined_mb = 0x30;
// Partitions on format (POFM): the select only takes effect with FORMAT MEDIUM.
inline constexpr std::uint8_t partition_on_format = 0x04;

// Offset of the high byte of partition i's size.
constexpr std::size_t size_at(int i) { return first_size + 2 * static_cast<std::size_t>(i); }

} // namespace kro::partition_page

namespace kro::partitions {

// A partition count from outside (the drive's page, a dump, a caller) kept
// where it indexes the 64 sizes: 0 to 63.
constexpr int clamp_count(long n) {
    return n < 0 ? 0 : n > KRO_MAX_PARTS - 1 ? KRO_MAX_PARTS - 1 : static_cast<int>(n);
}

} // namespace kro::partitions
