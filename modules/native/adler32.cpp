// Adler-32 entry points: the short inputs zlib treats specially, then the
// fastest kernel this processor runs.
#include "adler32.h"

#include "adler32_kernels.h"

namespace kro::native {

namespace {

// Below this length zlib reduces the halves only partly, so a checksum
// continued from unreduced halves can come out unreduced; the same steps are
// taken here to give the same value. From this length on, every result is
// fully reduced and any kernel agrees.
constexpr std::size_t kShortInput = 16;

std::uint32_t adler32_short(std::uint32_t adler, const unsigned char *buf, std::size_t len) {
    std::uint32_t sum2 = (adler >> 16) & 0xffff;
    adler &= 0xffff;
    if (len == 1) {
        adler += buf[0];
        if (adler >= kAdlerBase)
            adler -= kAdlerBase;
        sum2 += adler;
        if (sum2 >= kAdlerBase)
            sum2 -= kAdlerBase;
        return adler | (sum2 << 16);
    }
    while (len--) {
        adler += *buf++;
        sum2 += adler;
    }
    if (adler >= kAdlerBase)
        adler -= kAdlerBase;
    sum2 %= kAdlerBase;
    return adler | (sum2 << 16);
}

} // namespace

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool cpu_has_avx512() {
    // The compiler's check includes the operating system's saving of the
    // 512-bit register state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

const Adler32Kernel &adler32_selected_kernel() {
    static const Adler32Kernel &chosen = []() -> const Adler32Kernel & {
        const Adler32Kernel *k = adler32_kernels;
        while (k[1].name != nullptr && !k->usable())
            ++k;
        return *k;
    }();
    return chosen;
}

std::uint32_t adler32(std::uint32_t adler, const unsigned char *buf, std::size_t len) {
    if (buf == nullptr)
        return 1;
    if (len < kShortInput)
        return adler32_short(adler, buf, len);
    static const Adler32Fn run = adler32_selected_kernel().run;
    return run(adler, buf, len);
}

std::uint32_t convert_0_adler32_to_1_adler32(std::uint32_t checksum, std::int64_t size) {
    // From a start of 1 instead of 0, the byte sum is one higher and the sum of
    // sums gains 1 for every byte covered.
    std::uint32_t a = (checksum & 0xffff) % kAdlerBase;
    std::uint32_t b = (checksum >> 16) % kAdlerBase;
    std::int64_t size_mod = size % static_cast<std::int64_t>(kAdlerBase);
    if (size_mod < 0)
        size_mod += kAdlerBase;
    a = (a + 1) % kAdlerBase;
    b = static_cast<std::uint32_t>((b + static_cast<std::uint64_t>(size_mod)) % kAdlerBase);
    return a | (b << 16);
}

} // namespace kro::native
