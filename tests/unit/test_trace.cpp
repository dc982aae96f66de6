/*
 * Checks the hex layout kro_dump writes, the stderr form of kro_debug_dump, the starting trace
 * level and how kro::operation_names spells operation bits. The dump helper captures kro_dump's
 * output through a temporary file, so each case compares the exact text.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "errors/operation_names.h"
#include "kro.h"

namespace {

// Writes into a tmpfile, rewinds it and reads every character back before closing, as kro_dump
// writes to a FILE.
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
    // Bytes 0x01, 0x7f and 0x80 show as '.' in the text column, while space and '~' print as
    // themselves.
    const std::string thirty_two = "0123456789abcdef\x01\x7f\x80 ~zzzzzzzzzzzz";
    struct Case {
        const void *data;
        int size;
        int offsets;
        int text;
        std::string expected;
    };
    // Lines hold 16 bytes. With the text column, short hex is padded to 32 characters before the
    // tab, so 4 bytes get 24 spaces. Without it there is no padding, and size 0 still prints one
    // line.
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

// A null buffer writes nothing to the file and only '0' to stderr.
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

// Traces name the operation bits of scsi_ops and last_operation; bits
// without a name must still show.
TEST(Trace, OperationBitsByName) {
    struct Case {
        int64_t bits;
        const char *names;
    };
    // Named bits print in bit order joined by '|'. Leftover bits print as one hex value, so bit 13
    // shows as 0x2000.
    const Case cases[] = {
        {0, "none"},
        {KRO_OP_READ | KRO_OP_WRITE, "read|write"},
        {KRO_OP_MODE_SELECT | KRO_OP_STATUS | KRO_OP_MODE_SENSE, "mode_select|status|mode_sense"},
        {KRO_OP_RSKIPFM | (int64_t{1} << 13), "rskipfm|0x2000"},
        {0xffffffff,
         "locate|read|write|writefm|skiprec|skipfm|rewind|unload|retension|mode_select|status|"
         "mode_sense|async|chall|open|rskiprec|rskipfm|0xfffc2000"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(kro::operation_names(c.bits).text, c.names) << c.bits;
}

} // namespace
