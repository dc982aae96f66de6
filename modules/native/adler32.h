// Adler-32 checksums of the storage system's native library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kro::native {

// Continues the checksum `adler` over `len` bytes at `buf` and returns the
// new value. Every input value, including ones whose halves are not reduced
// modulo 65521, gives the same result as zlib's adler32; a null `buf` gives 1,
// the checksum of nothing.
std::uint32_t adler32(std::uint32_t adler, const unsigned char *buf, std::size_t len);

// Turns a checksum whose running sum started from 0 into the one a start
// from 1 (the standard start) gives over the same `size` bytes.
std::uint32_t convert_0_adler32_to_1_adler32(std::uint32_t checksum, std::int64_t size);

} // namespace kro::native
