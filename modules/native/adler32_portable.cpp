// Adler-32 in plain C++: the fallback for processors without wide vectors.
#include "adler32_kernels.h"

namespace kro::native {

namespace {
// Largest n with 255n(n+1)/2 + (n+1)(0xffff) below 2^32: the sums stay in 32
// bits for that many bytes between reductions, even from unreduced halves.
constexpr std::size_t kMaxBlock = 5552;
} // namespace

std::uint32_t adler32_portable(std::uint32_t adler, const unsigned char *buf, std::size_t len) {
    std::uint32_t a = adler & 0xffff;
    std::uint32_t b = (adler >> 16) & 0xffff;
    while (len > 0) {
        std::size_t n = len < kMaxBlock ? len : kMaxBlock;
        len -= n;
        while (n >= 16) {
            for (int i = 0; i < 16; ++i) {
                a += buf[i];
                b += a;
            }
            buf += 16;
            n -= 16;
        }
        while (n--) {
            a += *buf++;
            b += a;
        }
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return (a % kAdlerBase) | ((b % kAdlerBase) << 16);
}

} // namespace kro::native
