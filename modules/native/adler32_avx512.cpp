// Adler-32 with 512-bit vectors, 64 bytes a step; the same scheme as the
// 256-bit kernel (see adler32_avx2.cpp) with weights 64..1.
#include <immintrin.h>

#include "adler32_kernels.h"

namespace kro::native {

namespace {

constexpr std::size_t kStep = 64;
// The byte pairs of the multiply-add reach 2*255*64 = 32640, just inside a
// signed 16-bit lane. 32-bit lanes hold at most 65280 c (c + 1) after c
// steps: 128 steps keep that far below 2^32.
constexpr std::size_t kBlockSteps = 128;

} // namespace

__attribute__((target("avx512f,avx512bw"))) std::uint32_t
adler32_avx512(std::uint32_t adler, const unsigned char *buf, std::size_t len) {
    std::uint32_t a = (adler & 0xffff) % kAdlerBase;
    std::uint32_t b = ((adler >> 16) & 0xffff) % kAdlerBase;

    const __m512i weights = _mm512_set_epi8(
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
        26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
        49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64);
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i zero = _mm512_setzero_si512();

    while (len >= kStep) {
        std::size_t steps = len / kStep;
        if (steps > kBlockSteps)
            steps = kBlockSteps;
        const std::size_t n = steps * kStep;

        __m512i byte_sums = zero; // eight 64-bit lanes
        __m512i prefix = zero;
        __m512i weighted = zero;
        for (std::size_t j = 0; j < steps; ++j) {
            const __m512i d = _mm512_loadu_si512(buf);
            prefix = _mm512_add_epi32(prefix, byte_sums);
            byte_sums = _mm512_add_epi32(byte_sums, _mm512_sad_epu8(d, zero));
            weighted = _mm512_add_epi32(weighted,
                                        _mm512_madd_epi16(_mm512_maddubs_epi16(d, weights), ones));
            buf += kStep;
        }
        weighted = _mm512_add_epi32(weighted, _mm512_maskz_slli_epi32(0xffff, prefix, 6));

        alignas(64) std::uint32_t weighted_lanes[16];
        alignas(64) std::uint64_t byte_lanes[8];
        _mm512_store_si512(weighted_lanes, weighted);
        _mm512_store_si512(byte_lanes, byte_sums);
        std::uint64_t weighted_total = 0;
        for (std::uint32_t lane : weighted_lanes)
            weighted_total += lane;
        std::uint64_t byte_total = 0;
        for (std::uint64_t lane : byte_lanes)
            byte_total += lane;

        b = static_cast<std::uint32_t>((b + static_cast<std::uint64_t>(a) * n + weighted_total) %
                                       kAdlerBase);
        a = static_cast<std::uint32_t>((a + byte_total) % kAdlerBase);
        len -= n;
    }
    while (len--) {
        a += *buf++;
        b += a;
    }
    return (a % kAdlerBase) | ((b % kAdlerBase) << 16);
}

} // namespace kro::native
