#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "kro.h"

namespace {

std::string dump(const void *data, int size, int with_offsets, int with_text) {
    std::FILE *f = std::tmpfile();
    kro_dump(f, data, size, with_offsets, with_text);
    std::string out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        out.push_back(static_cast<char>(c));
    std::fclose(f);
    return out;
}

TEST(Dump, Layouts) {
    const char *alpha = "ABCDEFGHIJKLMNOPQRST";
    const std::string thirty_two = "0123456789abcdef\x01\x7f\x80 ~zzzzzzzzzzzz";
    struct Case {
        const void *data;
        int size;
        int offsets;
        int text;
        std::string expected;
    };
    const Case cases[] = {
        {alpha, 20, 1, 1,
         "0000: 4142434445464748494a4b4c4d4e4f50\tABCDEFGHIJKLMNOP\n"
         "0010: 51525354" +
             std::string(24, ' ') + "\tQRST\n"},
        {alpha, 20, 0, 0, "4142434445464748494a4b4c4d4e4f50\n51525354\n"},
        {alpha, 16, 0, 1, "4142434445464748494a4b4c4d4e4f50\tABCDEFGHIJKLMNOP\n"},
        {alpha, 0, 1, 1, "0000: " + std::string(32, ' ') + "\t\n"},
        {alpha, 0, 1, 0, "0000: \n"},
        {thirty_two.data(), 32, 1, 1,
         "0000: 30313233343536373839616263646566\t0123456789abcdef\n"
         "0010: 017f80207e7a7a7a7a7a7a7a7a7a7a7a\t... ~zzzzzzzzzzz\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dump(c.data, c.size, c.offsets, c.text), c.expected) << "size " << c.size;
}

TEST(Dump, NullDataWritesZeroToStandardError) {
    ::testing::internal::CaptureStderr();
    std::string out = dump(nullptr, 20, 1, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "0");
    EXPECT_EQ(out, "");
}

TEST(Dump, DebugDumpGoesToStandardErrorWithOffsetsAndText) {
    ::testing::internal::CaptureStderr();
    kro_debug_dump("AB", 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "0000: 4142" + std::string(28, ' ') + "\tAB\n");
}

TEST(Trace, LevelStartsAtZero) { EXPECT_EQ(kro_debug, 0); }

} // namespace
