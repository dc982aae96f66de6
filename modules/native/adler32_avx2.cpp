// Adler-32 with 256-bit vectors, 32 bytes a step.
//
// Over a block of n bytes starting from halves (a, b):
//   a' = a + sum d[i]
//   b' = b + n*a + sum (n - i) d[i]
// Split into 32-byte steps j = 0..c-1, the weight n - i of byte k of step j is
// 32*(c-1-j) + (32-k): the second part is a multiply-add with the weights
// 32..1, the first is 32 times the sum, over the steps, of the bytes of all
// earlier steps, kept in `prefix` by adding the running byte sums before each
// step.
#include <immintrin.h>

#include "adler32_kernels.h"

namespace kro::native {

namespace {

constexpr std::size_t kStep = 32;
// 32-bit lanes hold at most 32640 c (c + 1) after c steps (multiply-add part
// plus 32 times the prefix sums): 256 steps keep that below 2^32.
constexpr std::size_t kBlockSteps = 256;

__attribute__((target("avx2"))) inline std::uint64_t sum_lanes(__m256i v) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
    std::uint64_t total = 0;
    for (std::uint32_t lane : lanes)
        total += lane;
    return total;
}

} // namespace

__attribute__((target("avx2"))) std::uint32_t
adler32_avx2(std::uint32_t adler, const unsigned char *buf, std::size_t len) {
    std::uint32_t a = (adler & 0xffff) % kAdlerBase;
    std::uint32_t b = ((adler >> 16) & 0xffff) % kAdlerBase;

    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();

    while (len >= kStep) {
        std::size_t steps = len / kStep;
        if (steps > kBlockSteps)
            steps = kBlockSteps;
        const std::size_t n = steps * kStep;

        __m256i byte_sums = zero; // four 64-bit lanes
        __m256i prefix = zero;
        __m256i weighted = zero;
        for (std::size_t j = 0; j < steps; ++j) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf));
            prefix = _mm256_add_epi32(prefix, byte_sums);
            byte_sums = _mm256_add_epi32(byte_sums, _mm256_sad_epu8(d, zero));
            weighted = _mm256_add_epi32(weighted,
                                        _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
            buf += kStep;
        }
        weighted = _mm256_add_epi32(weighted, _mm256_slli_epi32(prefix, 5));

        b = static_cast<std::uint32_t>(
            (b + static_cast<std::uint64_t>(a) * n + sum_lanes(weighted)) % kAdlerBase);
        a = static_cast<std::uint32_t>((a + sum_lanes(byte_sums)) % kAdlerBase);
        len -= n;
    }
    while (len--) {
        a += *buf++;
        b += a;
    }
    return (a % kAdlerBase) | ((b % kAdlerBase) << 16);
}

} // namespace kro::native
