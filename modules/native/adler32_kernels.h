// The Adler-32 kernels and the table the dispatcher chooses from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kro::native {

inline constexpr std::uint32_t kAdlerBase = 65521; // largest prime below 2^16

// A kernel continues a checksum over any number of bytes and returns the
// fully reduced result (both halves below kAdlerBase). Its input halves may
// be anything up to 0xffff.
using Adler32Fn = std::uint32_t (*)(std::uint32_t adler, const unsigned char *buf, std::size_t len);

struct Adler32Kernel {
    const char *name;
    bool (*usable)(); // does this processor (and its operating system) run it
    Adler32Fn run;
};

// Fastest first, ending in a row with a null name. The portable kernel is
// always usable and stands last.
extern const Adler32Kernel adler32_kernels[];

std::uint32_t adler32_portable(std::uint32_t adler, const unsigned char *buf, std::size_t len);
std::uint32_t adler32_avx2(std::uint32_t adler, const unsigned char *buf, std::size_t len);
std::uint32_t adler32_avx512(std::uint32_t adler, const unsigned char *buf, std::size_t len);

bool cpu_has_avx2();
bool cpu_has_avx512();
inline bool always_usable() { return true; }

// The kernel chosen for this processor, looked up once.
const Adler32Kernel &adler32_selected_kernel();

} // namespace kro::native
