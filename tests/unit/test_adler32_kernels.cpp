// Every Adler-32 kernel this processor runs, and the dispatching entry
// point, against zlib: every length and every alignment of the start.
#include <gtest/gtest.h>

#ifdef KRO_HAVE_NATIVE_ADLER32

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adler32.h"
#include "adler32_kernels.h"

namespace {

using kro::native::Adler32Kernel;

constexpr std::size_t kAlignments = 64;
// One full vector block (8 KiB) and the 5552-byte blocks of the portable
// kernel, plus a tail of every size.
constexpr std::size_t kSweepLength = 8192 + 300;

std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(size);
    for (auto &b : bytes)
        b = static_cast<unsigned char>(generator());
    return bytes;
}

std::uint32_t zlib_adler(std::uint32_t start, const unsigned char *p, std::size_t len) {
    return static_cast<std::uint32_t>(::adler32(start, p, static_cast<uInt>(len)));
}

} // namespace

namespace kro::native {
// Shown in the test's name: the kernel's name, not its address.
void PrintTo(const Adler32Kernel *k, std::ostream *os) { *os << k->name; }
} // namespace kro::native

namespace {

std::vector<const Adler32Kernel *> usable_kernels() {
    std::vector<const Adler32Kernel *> kernels;
    for (const Adler32Kernel *k = kro::native::adler32_kernels; k->name != nullptr; ++k) {
        if (k->usable())
            kernels.push_back(k);
    }
    return kernels;
}

class Adler32Kernels : public ::testing::TestWithParam<const Adler32Kernel *> {};

TEST_P(Adler32Kernels, EveryLengthAndAlignmentMatchesZlib) {
    const Adler32Kernel &kernel = *GetParam();
    const auto data = random_bytes(kSweepLength + kAlignments, 1);
    for (std::size_t align = 0; align < kAlignments; ++align) {
        const unsigned char *start = data.data() + align;
        // A start value with both halves in use, different for each alignment.
        const std::uint32_t initial =
            align == 0 ? 1 : static_cast<std::uint32_t>((align * 977) << 16 | (align * 1013));
        // zlib's results for every prefix, continued one byte at a time.
        std::uint32_t expected = zlib_adler(initial, start, 0);
        for (std::size_t len = 0; len <= kSweepLength; ++len) {
            if (len > 0)
                expected = zlib_adler(expected, start + len - 1, 1);
            const std::uint32_t got = kernel.run(initial, start, len);
            if (got != expected) {
                FAIL() << kernel.name << ": length " << len << ", alignment " << align << ": got "
                       << got << ", zlib " << expected;
            }
        }
    }
}

// Bytes of 0xff give the largest sums: any lane that can overflow does so here.
TEST_P(Adler32Kernels, LargestBytesOverFullBlocks) {
    const Adler32Kernel &kernel = *GetParam();
    const std::vector<unsigned char> data((1u << 20) + 200, 0xff);
    for (std::size_t len : {8191u, 8192u, 8193u, 16384u + 63u, 5552u * 3u + 1u, 1u << 20}) {
        for (std::size_t align = 0; align < kAlignments; align += 7) {
            const std::uint32_t initial = 0xfff0fff0u; // both halves at their largest valid value
            EXPECT_EQ(kernel.run(initial, data.data() + align, len),
                      zlib_adler(initial, data.data() + align, len))
                << kernel.name << ": length " << len << ", alignment " << align;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Usable, Adler32Kernels, ::testing::ValuesIn(usable_kernels()),
                         [](const auto &info) { return std::string(info.param->name); });

// The entry point also takes start values whose halves exceed 65520, which
// zlib reduces only partly on short inputs.
TEST(Adler32EntryPoint, UnreducedStartValuesMatchZlib) {
    const auto data = random_bytes(70000 + 3, 2);
    for (std::uint32_t initial :
         {0u, 1u, 0xffffffffu, 0xfff1fff1u, 0x0000ffffu, 0xffff0000u, 0xfff0ffffu}) {
        for (std::size_t len : {0u, 1u, 2u, 15u, 16u, 17u, 63u, 64u, 65u, 5552u, 8192u, 70000u}) {
            EXPECT_EQ(kro::native::adler32(initial, data.data() + 3, len),
                      zlib_adler(initial, data.data() + 3, len))
                << "start " << initial << ", length " << len;
        }
    }
    EXPECT_EQ(kro::native::adler32(12345, nullptr, 10), 1u);
}

TEST(Adler32EntryPoint, ConvertFromStartZeroToStartOne) {
    const auto data = random_bytes(100000, 3);
    for (std::size_t len : {0u, 1u, 100u, 65521u, 65522u, 100000u}) {
        const std::uint32_t from_zero = zlib_adler(0, data.data(), len);
        EXPECT_EQ(
            kro::native::convert_0_adler32_to_1_adler32(from_zero, static_cast<std::int64_t>(len)),
            zlib_adler(1, data.data(), len))
            << "length " << len;
    }
    // Sizes beyond 32 bits count modulo 65521 like any other.
    const std::int64_t huge = (std::int64_t{1} << 40) + 7;
    EXPECT_EQ(kro::native::convert_0_adler32_to_1_adler32(0, huge),
              1u | static_cast<std::uint32_t>(huge % 65521) << 16);
}

} // namespace

#else

TEST(Adler32Kernels, NotBuilt) {
    GTEST_SKIP() << "the native library or zlib is not part of this build";
}

#endif
