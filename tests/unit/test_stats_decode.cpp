// Decoders of drive replies, tested on captured-style byte fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "kro.h"
#include "stats/decode.h"

using namespace kro::collect;

namespace {

using Reply = std::vector<std::uint8_t>;

// Returns the stored text for statistic n, or the marker "(absent)" when get gives null, so that
// presence and value are checked with one string comparison in the tables below.
std::string stat(const Collected &c, int n) {
    const std::string *v = c.get(n);
    return v ? *v : "(absent)";
}

// A log page: header with the given first byte, then parameters.
struct Param {
    // Written big-endian as the first two bytes of each parameter header.
    std::uint16_t code;
    // Its size is written into a single length byte, so the fixtures keep each value at 255 bytes
    // or fewer.
    Reply value;
};

// Builds a log page from a four-byte header and a list of parameters. The header holds first_byte,
// a zero byte and a big-endian page length. Each parameter adds a four-byte header (code high,
// code low, a fixed control byte, value length) followed by the value. For example, parameters 3
// {05} and 5 {00 10 00} give 5 + 7 = 12 bytes after the header, so byte 3 is 12.
Reply log_page(std::uint8_t first_byte, std::initializer_list<Param> params) {
    Reply p = {first_byte, 0x00, 0x00, 0x00};
    for (const Param &param : params) {
        p.push_back(static_cast<std::uint8_t>(param.code >> 8));
        p.push_back(static_cast<std::uint8_t>(param.code));
        // The same control byte goes on every parameter, so these tests do not depend on its bits.
        p.push_back(0x60);
        p.push_back(static_cast<std::uint8_t>(param.value.size()));
        p.insert(p.end(), param.value.begin(), param.value.end());
    }
    // The length counts only the bytes after the four-byte header. It is patched in after every
    // parameter has been appended, because only then is the size known.
    const std::size_t len = p.size() - 4;
    p[2] = static_cast<std::uint8_t>(len >> 8);
    p[3] = static_cast<std::uint8_t>(len);
    return p;
}

// ---- Short sense ----------------------------------------------------------------

Reply short_sense(std::uint8_t flags_key, std::uint8_t asc, std::uint8_t ascq) {
    // Eighteen bytes, which is the 8 fixed bytes plus the additional length of 0x0A. Only byte 2
    // (flag bits over the sense key) and bytes 12-13 (ASC and ASCQ) vary between cases.
    return {
        0x70,                  // 0: current error, partition 0
        0x00,                  // 1
        flags_key,             // 2: FM EOM ILI . key
        0,         0,    0, 0, // 3-6: information
        0x0A,                  // 7: additional length
        0,         0,    0, 0, // 8-11
        asc,       ascq,       // 12-13
        0,         0,    0, 0, // 14-17
    };
}

// Each row sets byte 2 and the ASC/ASCQ pair and checks only the statistics it lists. Per the
// layout comment, the low nibble of byte 2 is the key (0x0D gives 13, VOLUME_OVERFLOW) and 0x80,
// 0x40 and 0x20 are FM, EOM and ILI. Rows expecting "(absent)" show that a condition leaves a
// statistic unset rather than storing "0". For example, ASC 04 with ASCQ 01 sets ready and
// no-tape, but ASCQ 04 sets neither.
TEST(ShortSense, FieldsAndKnownConditions) {
    struct Case {
        std::uint8_t flags_key, asc, ascq;
        // Pairs of statistic number and expected text. A statistic not listed in a row is not
        // checked for that row.
        std::vector<std::pair<int, std::string>> expect;
    };
    const Case cases[] = {
        {0x02,
         0x3A,
         0x00,
         {{KRO_SENSE_KEY, "2"},
          {KRO_TRANS_SENSE_KEY, "NOT_READY"},
          {KRO_READY, "0"},
          {KRO_TNP, "1"}}},
        {0x02, 0x04, 0x01, {{KRO_READY, "0"}, {KRO_TNP, "1"}}},
        {0x02, 0x3A, 0x80, {{KRO_TNP, "1"}}},
        {0x02, 0x04, 0x04, {{KRO_READY, "(absent)"}, {KRO_TNP, "(absent)"}}},
        {0x40, 0x00, 0x04, {{KRO_BOT, "1"}, {KRO_EOM, "1"}, {KRO_FMK, "0"}}},
        {0x40, 0x00, 0x02, {{KRO_EOM, "1"}, {KRO_PEOT, "(absent)"}}},
        {0x0D, 0x00, 0x05, {{KRO_PEOT, "1"}, {KRO_TRANS_SENSE_KEY, "VOLUME_OVERFLOW"}}},
        {0x80, 0x00, 0x01, {{KRO_FMK, "1"}, {KRO_SCSI_ASCQ, "1"}}},
        {0x20, 0x80, 0x02, {{KRO_ILI, "1"}, {KRO_CLEANING_BIT, "1"}, {KRO_SCSI_ASC, "128"}}},
        {0x08, 0x00, 0x05, {{KRO_SENSE_KEY, "8"}, {KRO_TRANS_SENSE_KEY, "BLANK_CHECK"}}},
    };
    // A fresh Collected for each row keeps one case's statistics from satisfying the next case's
    // expectations.
    for (const Case &c : cases) {
        Collected out;
        ASSERT_TRUE(decode_short_sense(short_sense(c.flags_key, c.asc, c.ascq), out));
        for (const auto &[n, text] : c.expect)
            EXPECT_EQ(stat(out, n), text)
                << "statistic " << n << " for key/asc/ascq " << int(c.flags_key) << "/"
                << int(c.asc) << "/" << int(c.ascq);
        // Byte 0 of every fixture names partition 0, so the current partition must read "0" in
        // each row.
        EXPECT_EQ(stat(out, KRO_CUR_PART), "0");
    }
}

// Cutting the reply to 13 bytes drops byte 13, the ASCQ. The decoder refuses the whole reply and
// stores nothing, not even the sense key from byte 2, which did arrive.
TEST(ShortSense, TooShortIsRefused) {
    Collected out;
    Reply r = short_sense(0x02, 0x3A, 0x00);
    r.resize(13); // ASCQ missing
    EXPECT_FALSE(decode_short_sense(r, out));
    EXPECT_FALSE(out.has(KRO_SENSE_KEY));
}

// ---- Extended sense -------------------------------------------------------------------

Reply exabyte_sense(std::uint32_t remaining, std::uint32_t errors) {
    // Thirty-two bytes is the smallest reply accepted; ShortReplyIsRefused shows that 31 bytes
    // fail.
    Reply r(32, 0);
    r[0] = 0x70;
    r[11] = 7; // underrun count
    // Bytes 16-18 hold the error count as a three-byte big-endian number. For example, 0x010203 is
    // 65536 + 512 + 3 = 66051.
    r[16] = static_cast<std::uint8_t>(errors >> 16);
    r[17] = static_cast<std::uint8_t>(errors >> 8);
    r[18] = static_cast<std::uint8_t>(errors);
    r[19] = 0x81; // PF, BOT
    r[20] = 0x20; // write protected
    r[21] = 0x18; // clean, cleaned
    // Bytes 23-25 hold the raw remaining-tape count, three bytes big-endian, before any per-model
    // scaling.
    r[23] = static_cast<std::uint8_t>(remaining >> 16);
    r[24] = static_cast<std::uint8_t>(remaining >> 8);
    r[25] = static_cast<std::uint8_t>(remaining);
    r[26] = 3; // track retries
    return r;
}

// The same raw count of 1000 is scaled by model: EXB-8505 keeps 1000, EXB-8900 gives 16000 and
// Mammoth2 gives 33000. The scaled value appears both as a statistic and in the remaining output.
// The first two layout flags are set; ErrorCountFollowsDirection shows that clearing the second
// drops the track retries.
TEST(ExtendedSense, ExabyteScalesRemainingTapeByModel) {
    struct Case {
        const char *prod_id;
        const char *remain;
    };
    const Case cases[] = {
        {"EXB-8505", "1000"},
        {"EXB-8900", "16000"},
        {"Mammoth2", "33000"},
    };
    for (const Case &c : cases) {
        Collected out;
        std::optional<double> remaining;
        ASSERT_TRUE(decode_extended_sense(exabyte_sense(1000, 0x010203), {true, true, false, false},
                                          c.prod_id, KRO_DIR_WRITING, out, remaining));
        EXPECT_EQ(stat(out, KRO_REMAIN_TAPE), c.remain) << c.prod_id;
        ASSERT_TRUE(remaining.has_value());
        // The remaining output is a double, so it is truncated to a whole number before being
        // compared with the statistic's text.
        EXPECT_EQ(std::to_string(static_cast<long long>(*remaining)), c.remain);
        // With KRO_DIR_WRITING the three-byte error count goes to write errors only; the
        // read-error statistic is not even set to zero.
        EXPECT_EQ(stat(out, KRO_WRITE_ERRORS), "66051");
        EXPECT_FALSE(out.has(KRO_READ_ERRORS));
        EXPECT_EQ(stat(out, KRO_BOT), "1");
        EXPECT_EQ(stat(out, KRO_TNP), "0");
        EXPECT_EQ(stat(out, KRO_PF), "1");
        EXPECT_EQ(stat(out, KRO_WRITE_PROT), "1");
        EXPECT_EQ(stat(out, KRO_PEOT), "0");
        EXPECT_EQ(stat(out, KRO_CLEANING_BIT), "1");
        EXPECT_EQ(stat(out, KRO_CLEANED_BIT), "1");
        EXPECT_EQ(stat(out, KRO_TRACK_RETRY), "3");
        EXPECT_EQ(stat(out, KRO_UNDERRUN), "7");
    }
}

// With KRO_DIR_READING the same bytes (here 9) land in read errors, and write errors stay absent.
TEST(ExtendedSense, ErrorCountFollowsDirection) {
    Collected out;
    std::optional<double> remaining;
    ASSERT_TRUE(decode_extended_sense(exabyte_sense(5, 9), {true, false, false, false}, "EXB-8505",
                                      KRO_DIR_READING, out, remaining));
    EXPECT_EQ(stat(out, KRO_READ_ERRORS), "9");
    EXPECT_FALSE(out.has(KRO_WRITE_ERRORS));
    EXPECT_FALSE(out.has(KRO_TRACK_RETRY)); // retries not asked for
}

// Only the third layout flag is set. Bytes 19-20 are motion hours (0x0102 = 258), bytes 21-24 are
// power hours (0x00001000 = 4096) and bytes 25-28 are remaining tape (0x100 = 256). The remaining
// value is stored times 4, giving 1024.
TEST(ExtendedSense, DltLayout) {
    Reply r(32, 0);
    r[19] = 0x01;
    r[20] = 0x02; // motion hours 258
    r[21] = 0;
    r[22] = 0;
    r[23] = 0x10;
    r[24] = 0x00; // power hours 4096
    r[25] = 0;
    r[26] = 0;
    r[27] = 0x01;
    r[28] = 0x00; // remaining 256 units of 4
    Collected out;
    std::optional<double> remaining;
    ASSERT_TRUE(decode_extended_sense(r, {false, false, true, false}, "DLT7000", KRO_DIR_READING,
                                      out, remaining));
    EXPECT_EQ(stat(out, KRO_MOTION_HRS), "258");
    EXPECT_EQ(stat(out, KRO_POWER_HOURS), "4096");
    EXPECT_EQ(stat(out, KRO_REMAIN_TAPE), "1024");
    // With this layout the remaining output stays empty even though the statistic is set.
    EXPECT_FALSE(remaining.has_value()); // only the Exabyte layout derives tape used
}

// Only the fourth layout flag is set. Byte 2 carries the flags, with 0x40 as EOM per the
// short-sense layout. Bytes 22-25 hold remaining tape big-endian; the fixture writes only the top
// and bottom bytes, which is enough for values up to 255. A zero remaining count means no tape
// only while EOM is clear. With EOM set, or with any tape left, no-tape reads "0" and ready is
// left unset.
TEST(ExtendedSense, AitLayoutTellsEmptyDriveFromEndOfMedium) {
    struct Case {
        std::uint32_t remaining;
        std::uint8_t flags;
        const char *tnp, *ready;
    };
    const Case cases[] = {
        {0, 0x00, "1", "0"},        // nothing left and not at the end: no tape
        {0, 0x40, "0", "(absent)"}, // nothing left at end of medium: a full tape
        {77, 0x00, "0", "(absent)"},
    };
    for (const Case &c : cases) {
        Reply r(32, 0);
        r[2] = c.flags;
        r[22] = static_cast<std::uint8_t>(c.remaining >> 24);
        r[25] = static_cast<std::uint8_t>(c.remaining);
        // Byte 26 set to 0x08 must give the cleaning statistic "1" in every row.
        r[26] = 0x08;
        Collected out;
        std::optional<double> remaining;
        ASSERT_TRUE(decode_extended_sense(r, {false, false, false, true}, "SDX-500C",
                                          KRO_DIR_READING, out, remaining));
        EXPECT_EQ(stat(out, KRO_TNP), c.tnp);
        EXPECT_EQ(stat(out, KRO_READY), c.ready);
        EXPECT_EQ(stat(out, KRO_REMAIN_TAPE), std::to_string(c.remaining));
        EXPECT_EQ(stat(out, KRO_CLEANING_BIT), "1");
    }
}

// Every layout flag is requested, but 31 bytes are one short. Nothing is stored and the remaining
// output stays empty, so a refused reply has no side effects.
TEST(ExtendedSense, ShortReplyIsRefused) {
    Collected out;
    std::optional<double> remaining;
    Reply r = exabyte_sense(1, 1);
    r.resize(31);
    EXPECT_FALSE(decode_extended_sense(r, {true, true, true, true}, "EXB-8505", KRO_DIR_READING,
                                       out, remaining));
    EXPECT_FALSE(out.has(KRO_REMAIN_TAPE));
    EXPECT_FALSE(remaining.has_value());
}

// ---- INQUIRY -------------------------------------------------------------------------------

Reply inquiry(std::uint8_t version, const char *vendor8, const char *product16,
              const char *revision8) {
    // A 56-byte INQUIRY reply. Byte 0 marks a sequential-access device and byte 2 holds the
    // version. Vendor is at bytes 8-15, product at 16-31 and revision at 32-39. Exactly 8, 16 and
    // 8 characters are copied from the pointers, so every literal passed in is padded to at least
    // that width.
    Reply r(56, 0);
    r[0] = 0x01; // sequential-access device
    r[2] = version;
    for (int i = 0; i < 8; ++i)
        r[8 + i] = static_cast<std::uint8_t>(vendor8[i]);
    for (int i = 0; i < 16; ++i)
        r[16 + i] = static_cast<std::uint8_t>(product16[i]);
    for (int i = 0; i < 8; ++i)
        r[32 + i] = static_cast<std::uint8_t>(revision8[i]);
    return r;
}

// Trailing spaces are trimmed from each field, and how much of the revision is kept depends on the
// product. ULT3580-TD1 and 9840 keep four characters ("25D4", "1.33"), while T9940B and T10000C
// keep all eight. The level is not the version byte itself: version 0x05 gives 1. An all-blank
// reply yields empty strings, not absent statistics.
TEST(Inquiry, IdentityAndRevisionWidthByModel) {
    struct Case {
        std::uint8_t version;
        const char *vendor8, *product16, *revision8;
        const char *vendor, *product, *firmware;
        int level;
    };
    const Case cases[] = {
        {0x03, "IBM     ", "ULT3580-TD1     ", "25D4ABCD", "IBM", "ULT3580-TD1", "25D4", 3},
        {0x05, "STK     ", "T10000C         ", "1.53.108", "STK", "T10000C", "1.53.108", 1},
        {0x03, "STK     ", "T9940B          ", "1.35.200", "STK", "T9940B", "1.35.200", 3},
        {0x03, "STK     ", "9840            ", "1.33.111", "STK", "9840", "1.33", 3},
        {0x02, "EXABYTE ", "EXB-8505        ", "0710    ", "EXABYTE", "EXB-8505", "0710", 2},
        {0x02, "        ", "                ", "        ", "", "", "", 2},
    };
    for (const Case &c : cases) {
        Collected out;
        InquiryResult id;
        ASSERT_TRUE(
            decode_inquiry(inquiry(c.version, c.vendor8, c.product16, c.revision8), out, id));
        EXPECT_EQ(stat(out, KRO_VENDOR_ID), c.vendor);
        EXPECT_EQ(stat(out, KRO_PRODUCT_ID), c.product);
        EXPECT_EQ(stat(out, KRO_FIRMWARE), c.firmware) << c.product;
        EXPECT_EQ(id.product, c.product);
        EXPECT_EQ(id.scsi_level, c.level);
    }
}

// Newline and carriage return are each replaced by '?' and trailing spaces are trimmed. A NUL
// inside the revision ends it, so "1", NUL, "2" is stored as "1". This keeps a drive's bytes from
// injecting a line that looks like another statistic.
TEST(Inquiry, ControlBytesNeverReachTheText) {
    Reply r = inquiry(2, "EVIL\nX  ", "A\nKRO_TNP is 1\r ", "1\0002    ");
    Collected out;
    InquiryResult id;
    ASSERT_TRUE(decode_inquiry(r, out, id));
    EXPECT_EQ(stat(out, KRO_VENDOR_ID), "EVIL?X");
    EXPECT_EQ(stat(out, KRO_PRODUCT_ID), "A?KRO_TNP is 1?");
    EXPECT_EQ(stat(out, KRO_FIRMWARE), "1"); // a NUL ends the field
}

// At 35 bytes the product field (bytes 16-31) is complete but the revision is cut. The reply is
// still refused and even the product is not stored.
TEST(Inquiry, ShortReplyIsRefused) {
    Reply r = inquiry(2, "EXABYTE ", "EXB-8505        ", "0710    ");
    r.resize(35);
    Collected out;
    InquiryResult id;
    EXPECT_FALSE(decode_inquiry(r, out, id));
    EXPECT_FALSE(out.has(KRO_PRODUCT_ID));
}

// Byte 3 is the page length (0x0A = 10) and the serial number starts at byte 4. "SN123" with five
// trailing spaces is stored trimmed.
TEST(Inquiry, SerialNumberIsCutToTheBytesReceived) {
    Reply r = {0x01, 0x80, 0x00, 0x0A, 'S', 'N', '1', '2', '3', ' ', ' ', ' ', ' ', ' '};
    Collected out;
    ASSERT_TRUE(decode_serial_number(r, out));
    EXPECT_EQ(stat(out, KRO_SERIAL_NUM), "SN123");

    // The page claims 255 bytes; 28 arrived.
    Reply long_page(28, 'X');
    // The page claims 255 bytes but only 28 arrived, so 28 - 4 = 24 bytes are taken rather than
    // reading past the buffer.
    long_page[3] = 0xFF;
    ASSERT_TRUE(decode_serial_number(long_page, out));
    EXPECT_EQ(stat(out, KRO_SERIAL_NUM), std::string(24, 'X'));

    // Three bytes do not reach the length byte, so the reply is refused.
    EXPECT_FALSE(decode_serial_number(Reply{0x01, 0x80, 0x00}, out));
}

// ---- MODE SENSE ---------------------------------------------------------------------------

Reply mode_header(std::uint8_t density, std::uint32_t blocks, std::uint32_t block_len,
                  bool protect) {
    // A 4-byte mode parameter header followed by one 8-byte block descriptor. The mode data length
    // of 0x0B counts the 11 bytes after byte 0, which makes 12 bytes in all. Bit 0x80 of byte 2 is
    // write protect; the fixture sets 0x90 or 0x10.
    return {
        0x0B,                                             // 0: mode data length
        0x26,                                             // 1: medium type
        static_cast<std::uint8_t>(protect ? 0x90 : 0x10), // 2: WP, buffered mode 1
        0x08,                                             // 3: block descriptor length
        density,                                          // 4: density code
        static_cast<std::uint8_t>(blocks >> 16),
        static_cast<std::uint8_t>(blocks >> 8),
        static_cast<std::uint8_t>(blocks), // 5-7: number of blocks
        0x00,                              // 8
        static_cast<std::uint8_t>(block_len >> 16),
        static_cast<std::uint8_t>(block_len >> 8),
        static_cast<std::uint8_t>(block_len), // 9-11: block length
    };
}

// Density 0x8C is stored as 140 and medium type 0x26 as 38. The block count and length come from
// descriptor bytes 5-7 and 9-11. A non-zero density gives no-tape "0". Without a remaining-tape
// value (nullopt) no count origin is recorded.
TEST(ModeSense, HeaderAndBlockDescriptor) {
    Collected out;
    ModeResult m;
    ASSERT_TRUE(decode_mode_header(mode_header(0x8C, 100000, 1024, true), "EXB-8505",
                                   KRO_DIR_READING, std::nullopt, false, out, m));
    EXPECT_EQ(m.density_code, 0x8C);
    EXPECT_EQ(stat(out, KRO_DENSITY), "140");
    EXPECT_EQ(stat(out, KRO_WRITE_PROT), "1");
    EXPECT_EQ(stat(out, KRO_MEDIA_TYPE), "38");
    EXPECT_EQ(stat(out, KRO_BLOCK_SIZE), "1024");
    EXPECT_EQ(stat(out, KRO_BLOCK_TOTAL), "100000");
    EXPECT_EQ(stat(out, KRO_TNP), "0");
    EXPECT_FALSE(out.has(KRO_COUNT_ORIGIN));
}

// Density zero stores no-tape "1" only when no earlier decoder has set it. A "0" already in the
// Collected is kept, so the order in which replies are decoded matters.
TEST(ModeSense, DensityZeroMeansNoTapeOnlyWhenNothingElseSaidSo) {
    Collected out;
    ModeResult m;
    ASSERT_TRUE(decode_mode_header(mode_header(0, 0, 0, false), "X", KRO_DIR_READING, std::nullopt,
                                   false, out, m));
    EXPECT_EQ(stat(out, KRO_TNP), "1");

    // Simulates a no-tape "0" already stored by an earlier decoder, so only the density-zero rule
    // is tested.
    Collected known;
    known.set(KRO_TNP, "0");
    ASSERT_TRUE(decode_mode_header(mode_header(0, 0, 0, false), "X", KRO_DIR_READING, std::nullopt,
                                   false, known, m));
    EXPECT_EQ(stat(known, KRO_TNP), "0");
}

// With a remaining count of 3000, used tape is the block total minus the remaining count. For
// EXB-8505: 5000 - 3000 = 2000. EXB-8900 scales the total by 16 (80000), and 80000 - 3000 = 77000.
// The adjust flag on EXB-8200 changes the used figure to 721 while the total stays 5000. The used
// figure goes to the write or read count by direction, and the origin is recorded.
TEST(ModeSense, ExabyteTapeUsedFromRemaining) {
    struct Case {
        const char *prod_id;
        bool adjust;
        int direction;
        int stat;
        const char *used, *total;
    };
    const Case cases[] = {
        {"EXB-8505", false, KRO_DIR_WRITING, KRO_WRITE_COUNT, "2000", "5000"},
        {"EXB-8200", true, KRO_DIR_READING, KRO_READ_COUNT, "721", "5000"},
        {"EXB-8900", false, KRO_DIR_READING, KRO_READ_COUNT, "77000", "80000"},
    };
    for (const Case &c : cases) {
        Collected out;
        ModeResult m;
        ASSERT_TRUE(decode_mode_header(mode_header(0x15, 5000, 0, false), c.prod_id, c.direction,
                                       3000.0, c.adjust, out, m));
        EXPECT_EQ(stat(out, c.stat), c.used) << c.prod_id;
        EXPECT_EQ(stat(out, KRO_BLOCK_TOTAL), c.total) << c.prod_id;
        EXPECT_EQ(stat(out, KRO_COUNT_ORIGIN), "Exabyte_Extended_Sense");
    }
}

// Each mode page decoder reads one fixed byte. For page 0x0F that is offset 6 (page byte 2 behind
// the 4-byte header), where 0xC0 must give compression "1". Page 0x10 reads offset 18 (page byte
// 14). Page 0x20 reads offset 7 (page byte 3); with only bit 5 set, both density and compression
// read "0". Page 0x21 reads offset 15, behind the header and the block descriptor, and takes bits
// 6-1: 0x06 >> 1 = 3.
TEST(ModeSense, PagesAndTheirLimits) {
    Collected out;
    // Page 0x0F behind a 4-byte header: DCE set.
    Reply p0f = {0x13, 0,    0x10, 0, 0x0F, 0x0E, 0xC0, 0x80, 0, 0,
                 0,    0x10, 0,    0, 0,    0x10, 0,    0,    0, 0};
    ASSERT_TRUE(decode_mode_page_0f(p0f, out));
    EXPECT_EQ(stat(out, KRO_TRANS_COMPRESS), "1");
    // Page 0x10: algorithm byte 14 of the page.
    Reply p10(20, 0);
    p10[18] = 1;
    ASSERT_TRUE(decode_mode_page_10(p10, out));
    EXPECT_EQ(stat(out, KRO_TRANS_COMPRESS), "1");
    // Page 0x20: byte 3 of the page, bit 5 density, bit 6 compression.
    Reply p20(20, 0);
    p20[7] = 0x20;
    ASSERT_TRUE(decode_mode_page_20(p20, out));
    EXPECT_EQ(stat(out, KRO_TRANS_DENSITY), "0");
    EXPECT_EQ(stat(out, KRO_TRANS_COMPRESS), "0");
    // Page 0x21 behind header and block descriptor: partition field bits 6-1.
    Reply p21(18, 0);
    p21[15] = 0x06;
    ASSERT_TRUE(decode_mode_page_21(p21, out));
    EXPECT_EQ(stat(out, KRO_MAX_STAT), "3");

    Collected none;
    // Each refused length is one byte short of the offset its decoder reads: 6, 18, 7 and 15. A
    // header needs all 12 bytes, so 11 fail.
    EXPECT_FALSE(decode_mode_page_0f(Reply(6, 0), none));
    EXPECT_FALSE(decode_mode_page_10(Reply(18, 0), none));
    EXPECT_FALSE(decode_mode_page_20(Reply(7, 0), none));
    EXPECT_FALSE(decode_mode_page_21(Reply(15, 0), none));
    ModeResult m;
    EXPECT_FALSE(decode_mode_header(Reply(11, 0), "X", 0, std::nullopt, false, none, m));
    // Checks every statistic, so a refused reply leaves no partial result anywhere.
    for (int n = 0; n < kNumStats; ++n)
        EXPECT_FALSE(none.has(n)) << n;
}

// ---- READ POSITION ------------------------------------------------------------------------

TEST(ReadPosition, ShortFormAndShortReplies) {
    // Byte 0 bit 0x80 is beginning of partition, so BOT is "1". Byte 1 is the partition. Bytes 4-7
    // give the first block location 0x00010002 = 65538.
    const Reply r = {
        0x80,                               // 0: BOP
        0x01,                               // 1: partition 1
        0,    0,                            // 2-3
        0x00, 0x01, 0x00, 0x02,             // 4-7: first block location 65538
        0x00, 0x01, 0x00, 0x02,             // 8-11: last block location
        0,    0,    0,    0,    0, 0, 0, 0, // 12-19
    };
    Collected out;
    int partition = -1;
    ASSERT_TRUE(decode_read_position(r, out, partition));
    EXPECT_EQ(partition, 1);
    EXPECT_EQ(stat(out, KRO_BOT), "1");
    EXPECT_EQ(stat(out, KRO_PEOT), "0");
    EXPECT_EQ(stat(out, KRO_BLOC_LOC), "65538");
    EXPECT_EQ(stat(out, KRO_MOUNT_PART), "1");

    Collected none;
    partition = -1;
    // Seven bytes end inside the block location. The reply is refused, the partition output keeps
    // its -1 and no location is stored.
    EXPECT_FALSE(decode_read_position(Reply(r.begin(), r.begin() + 7), none, partition));
    EXPECT_EQ(partition, -1);
    EXPECT_FALSE(none.has(KRO_BLOC_LOC));
}

// ---- LOG SENSE -------------------------------------------------------------------------------

TEST(LogPageList, CountIsBoundedByTheBytesReceived) {
    // Bytes 2-3 give the count of page codes that follow. A claimed 0xFFFF with one byte present
    // returns just that byte, and a reply of only three bytes gives an empty list.
    EXPECT_EQ(decode_log_page_list(Reply{0, 0, 0, 3, 0x00, 0x02, 0x03}),
              (std::vector<std::uint8_t>{0x00, 0x02, 0x03}));
    EXPECT_EQ(decode_log_page_list(Reply{0, 0, 0xFF, 0xFF, 0x02}),
              (std::vector<std::uint8_t>{0x02}));
    EXPECT_TRUE(decode_log_page_list(Reply{0, 0, 0}).empty());
    // The length field here is zero, so no codes are returned even though 1024 bytes follow the
    // header.
    EXPECT_TRUE(decode_log_page_list(Reply(1028, 0)).empty()); // unreadable list: zeroed
}

TEST(LogPage, MalformedPagesAreRefused) {
    // Parsed against the expected page code 0x02, this reply yields exactly two parameters.
    const Reply good = log_page(0x02, {{3, {0x05}}, {5, {0x00, 0x10, 0x00}}});
    ASSERT_TRUE(LogPage::parse(good, 0x02).has_value());
    EXPECT_EQ(LogPage::parse(good, 0x02)->params().size(), 2u);

    Reply too_long = good;
    // The page length now claims 13 bytes where 12 follow.
    too_long[3] += 1; // page length one past the data
    Reply param_past_end = good;
    // Offset 12 is the length byte of the second parameter (first at 4-8, second header at 9-12).
    // Only three value bytes remain.
    param_past_end[4 + 5 + 3] = 4; // second parameter claims 4 value bytes
    // A page with no parameters is refused as well.
    Reply zero_length = {0x02, 0x00, 0x00, 0x00};
    Reply header_only = {0x02, 0x00, 0x00};
    Reply other_page = good;
    // The first byte no longer matches the requested page code.
    other_page[0] = 0x03;
    Reply half_param = log_page(0x02, {});
    // A page length of 2 covers only the code of a parameter header, not its control and length
    // bytes.
    half_param.insert(half_param.end(), {0x00, 0x03});
    half_param[3] = 2; // a parameter header cut after 2 bytes

    for (const Reply *r :
         {&too_long, &param_past_end, &zero_length, &header_only, &other_page, &half_param})
        EXPECT_FALSE(LogPage::parse(*r, 0x02).has_value());
}

// Parameter 5 holds 0x003000 = 12288; divided by 1024 that is 12, which is both returned and
// stored. Parameter 6 has eight bytes and yields 0. Parameter 9 is not on the page: the result is
// empty and nothing is stored.
TEST(LogPage, DecryptLsStoresValueOverDivisor) {
    const Reply r = log_page(0x02, {{3, {0x00, 0x07}},
                                    {5, {0x00, 0x30, 0x00}},         // 12288
                                    {6, {1, 2, 3, 4, 5, 6, 7, 8}}}); // too long: 0
    const auto page = LogPage::parse(r, 0x02);
    ASSERT_TRUE(page);
    Collected out;
    EXPECT_EQ(decrypt_ls(out, *page, 5, KRO_WRITE_COUNT, 1024), 12.0);
    EXPECT_EQ(stat(out, KRO_WRITE_COUNT), "12");
    EXPECT_EQ(decrypt_ls(out, *page, 6, KRO_UNC_READ, 1), 0.0);
    EXPECT_EQ(stat(out, KRO_UNC_READ), "0");
    EXPECT_FALSE(decrypt_ls(out, *page, 9, KRO_CMP_READ, 1).has_value());
    EXPECT_FALSE(out.has(KRO_CMP_READ));
}

// Parameters 0 and 1 always become the read and write compression statistics. Parameters 3 and 9
// are stored as compressed-write and compressed-read counts only when the first byte carries 0x80
// on top of 0x32; with the plain first byte, the four counter statistics stay absent.
TEST(LogPage, Page32KeepsItsCountersUnstoredWhileItsFirstByteIs32) {
    const auto params = {Param{0, {0x02}}, Param{1, {0x03}}, Param{3, {0x04}},
                         Param{5, {0x05}}, Param{7, {0x06}}, Param{9, {0x07}}};
    Collected plain;
    bool rds = false;
    ASSERT_TRUE(decode_log_page(0x32, log_page(0x32, params), plain, rds));
    EXPECT_EQ(stat(plain, KRO_READ_COMP), "2");
    EXPECT_EQ(stat(plain, KRO_WRITE_COMP), "3");
    for (int n : {KRO_CMP_WRITE, KRO_ERROR_CODE, KRO_UNC_READ, KRO_CMP_READ})
        EXPECT_FALSE(plain.has(n)) << n;

    Collected flagged; // same page with the DS bit set in its first byte
    ASSERT_TRUE(decode_log_page(0x32, log_page(0x80 | 0x32, params), flagged, rds));
    EXPECT_EQ(stat(flagged, KRO_CMP_WRITE), "4");
    EXPECT_EQ(stat(flagged, KRO_CMP_READ), "7");
}

// The read and write ratios are percentages decoded from parameters 5-8. A zero parameter 6 still
// gives 100 rather than failing. The error-code statistic is parameter 8 in units of 1024; for
// example, 8192 gives 8.
TEST(LogPage, Page39CompressionRatios) {
    struct Case {
        std::uint32_t p5, p6, p7, p8;
        const char *read_comp, *write_comp;
    };
    const Case cases[] = {
        {2048, 4096, 4096, 8192, "200", "200"},
        {1024, 0, 3072, 2048, "100", "300"}, // parameter 6 zero gives 100
        {0, 1024, 0, 512, "50", "100"},
    };
    for (const Case &c : cases) {
        // Writes v as four big-endian bytes, the width every parameter of this page uses here.
        auto be4 = [](std::uint32_t v) {
            return Reply{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                         std::uint8_t(v)};
        };
        Collected out;
        bool rds = false;
        ASSERT_TRUE(decode_log_page(
            0x39, log_page(0x39, {{5, be4(c.p5)}, {6, be4(c.p6)}, {7, be4(c.p7)}, {8, be4(c.p8)}}),
            out, rds));
        EXPECT_EQ(stat(out, KRO_READ_COMP), c.read_comp);
        EXPECT_EQ(stat(out, KRO_WRITE_COMP), c.write_comp);
        EXPECT_EQ(stat(out, KRO_ERROR_CODE), std::to_string(c.p8 / 1024));
    }
    // Without the parameters there is no ratio to state.
    Collected out;
    bool rds = false;
    // A page without parameters 5-8 sets neither ratio, so no 0 or 100 is invented.
    ASSERT_TRUE(decode_log_page(0x39, log_page(0x39, {{1, {0}}}), out, rds));
    EXPECT_FALSE(out.has(KRO_READ_COMP));
    EXPECT_FALSE(out.has(KRO_WRITE_COMP));
}

TEST(LogPage, Page31AtFixedPlacesAndOnlyWhileRemainingIsUnknown) {
    // The values are read at fixed offsets instead of by parameter code. Remaining sits at bytes
    // 8-11 and capacity at bytes 24-27, and both are stored times 1000: 256 gives 256000 and 512
    // gives 512000.
    const Reply r = log_page(0x31, {{1, {0, 0, 0x01, 0x00}}, // remaining 256 (bytes 8-11)
                                    {2, {0, 0, 0, 0}},
                                    {3, {0, 0, 0x02, 0x00}}, // capacity 512 (bytes 24-27)
                                    {4, {0, 0, 0, 0}}});
    Collected out;
    bool rds = false;
    EXPECT_TRUE(log_page_wanted(0x31, "ULT3580-TD1", out));
    ASSERT_TRUE(decode_log_page(0x31, r, out, rds));
    EXPECT_EQ(stat(out, KRO_REMAIN_TAPE), "256000");
    EXPECT_EQ(stat(out, KRO_BLOCK_TOTAL), "512000");
    // Once remaining tape is known, page 0x31 is no longer wanted, so it cannot overwrite a value
    // from another source.
    EXPECT_FALSE(log_page_wanted(0x31, "ULT3580-TD1", out));

    Collected short_page; // too short to hold the capacity
    // A one-parameter page ends before byte 24, so it is refused and remaining is not stored
    // either.
    EXPECT_FALSE(decode_log_page(0x31, log_page(0x31, {{1, {0, 0, 1, 0}}}), short_page, rds));
    EXPECT_FALSE(short_page.has(KRO_REMAIN_TAPE));
}

// Every page of the table that the drive lists is asked for; the model
// decides only whether it is decoded.
TEST(LogPage, PagesFetchedAlwaysDecodedByModel) {
    // An empty Collected, so wanted depends only on page and product.
    const Collected none;
    struct Case {
        std::uint8_t page;
        const char *prod_id;
        bool fetched;
        bool decoded;
    };
    // Fetching depends only on the page code. Decoding of pages 0x0C, 0x2E, 0x30 and 0x3C also
    // depends on the product, matched case-sensitively: "mammoth2" is not wanted where "Mammoth2"
    // is. Pages 0x01, 0x3E and 0xF2 are neither fetched nor decoded.
    const Case cases[] = {
        {0x02, "anything", true, true},  {0x03, "", true, true},
        {0x0C, "T10000C", true, true},   {0x0C, "ULT3580-TD1", true, false},
        {0x2E, "T9940B", true, true},    {0x30, "9840", true, true},
        {0x30, "T9940C", true, false},   {0x3C, "EXB-8900", true, true},
        {0x3C, "Mammoth2", true, true},  {0x3C, "EXB-8505", true, false},
        {0x3C, "mammoth2", true, false}, {0x32, "X", true, true},
        {0x39, "X", true, true},         {0x01, "X", false, false},
        {0x3E, "X", false, false},       {0xF2, "X", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(log_page_fetched(c.page), c.fetched) << int(c.page);
        EXPECT_EQ(log_page_wanted(c.page, c.prod_id, none), c.decoded)
            << int(c.page) << " " << c.prod_id;
    }
}

TEST(LogPage, Page0CAsksForTheDensityReport) {
    Collected out;
    bool rds = false;
    // Parameters 0-3 map to four error statistics. Parameter 0x100 sets cleaning. Parameter 0x8000
    // (0x1000 = 4096) becomes remaining tape times 4, which is 16384. The decoder also sets rds to
    // true.
    ASSERT_TRUE(decode_log_page(0x0C,
                                log_page(0x0C, {{0, {1}},
                                                {1, {2}},
                                                {2, {3}},
                                                {3, {4}},
                                                {0x100, {1}},
                                                {0x8000, {0x00, 0x00, 0x10, 0x00}}}),
                                out, rds));
    EXPECT_TRUE(rds);
    EXPECT_EQ(stat(out, KRO_REMAIN_TAPE), "16384");
    EXPECT_EQ(stat(out, KRO_UNC_READ), "1");
    EXPECT_EQ(stat(out, KRO_CMP_READ), "2");
    EXPECT_EQ(stat(out, KRO_ERROR_CODE), "3");
    EXPECT_EQ(stat(out, KRO_CMP_WRITE), "4");
    EXPECT_EQ(stat(out, KRO_CLEANING_BIT), "1");
}

TEST(DensityReport, CapacityPlaceByModel) {
    struct Case {
        const char *prod_id;
        int length, offset;
    };
    // The length and capacity offset of the density report differ for each model.
    const Case cases[] = {{"T10000A", 56, 16}, {"T10000B", 108, 77}, {"T10000C", 160, 120}};
    for (const Case &c : cases) {
        EXPECT_EQ(density_report_length(c.prod_id), c.length);
        Reply r(static_cast<std::size_t>(c.length), 0);
        // The capacity is two bytes at offset+2 and offset+3. Here 0x1388 = 5000 MB, and 5000 *
        // 10^6 / 1024 = 4882812.5, which is stored truncated as 4882812.
        r[static_cast<std::size_t>(c.offset) + 2] = 0x13; // 0x1388 = 5000 MB
        r[static_cast<std::size_t>(c.offset) + 3] = 0x88;
        Collected out;
        ASSERT_TRUE(decode_density_report(r, c.prod_id, out));
        EXPECT_EQ(stat(out, KRO_BLOCK_TOTAL), "4882812"); // 5000 * 10^6 / 1024
        Collected none;
        // A reply that ends at offset+3 loses the low capacity byte, so it is refused and stores
        // nothing.
        EXPECT_FALSE(
            decode_density_report(Reply(r.begin(), r.begin() + c.offset + 3), c.prod_id, none));
        EXPECT_FALSE(none.has(KRO_BLOCK_TOTAL));
    }
}

// ---- Standard pages and the cartridge memory -------------------------------------

TEST(StandardPage, AskedForByTheOperationWordWhateverTheModel) {
    struct Case {
        std::uint8_t page;
        long word;
        bool wanted;
    };
    // Only the two named operation words select pages: volume statistics brings pages 0x0C and
    // 0x17, and tape alert brings 0x2E. Other words, such as 0x390C2F, select none of these pages.
    const Case cases[] = {
        {0x0C, KRO_DO_VOLUME_STATS, true}, {0x17, KRO_DO_VOLUME_STATS, true},
        {0x2E, KRO_DO_TAPE_ALERT, true},   {0x2E, KRO_DO_VOLUME_STATS, false},
        {0x17, KRO_DO_TAPE_ALERT, false},  {0x17, 0x10C2F, false},
        {0x02, 0x390C2F, false},           {0x31, 0x390C2F, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(standard_page_wanted(c.page, c.word), c.wanted) << int(c.page) << " " << c.word;
}

// The TapeAlert table by the standard's numbering: flag n is row n with the
// standard's severity, and each flag that means something has a statistic
// of its own, in flag order.
TEST(TapeAlertTable, EveryFlagWithItsSeverityAndStatistic) {
    // Rows expected to be critical or informational. Every other meaningful flag is expected to be
    // a warning.
    const std::set<int> critical = {0x04, 0x05, 0x06, 0x09, 0x0D, 0x0E, 0x10, 0x14, 0x16, 0x17,
                                    0x1E, 0x1F, 0x21, 0x26, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};
    const std::set<int> information = {0x0A, 0x0B, 0x0C, 0x13};
    // Starts one below the first TapeAlert statistic. Each meaningful flag must take the next
    // statistic, so they stay contiguous and in flag order.
    int last_stat = KRO_TA_READ_WARNING - 1;
    for (int flag = 1; flag <= KRO_TAPE_ALERT_FLAGS; ++flag) {
        const kro_tape_alert *a = kro_tape_alert_flag(flag);
        ASSERT_NE(a, nullptr) << flag;
        EXPECT_EQ(a->flag, flag);
        // 0x28-0x2E are obsolete, 0x2F-0x31 and 0x3D-0x40 reserved.
        const bool meaningful = flag <= 0x27 || (flag >= 0x32 && flag <= 0x3C);
        const int severity = !meaningful               ? KRO_ALERT_NONE
                             : critical.count(flag)    ? KRO_ALERT_CRITICAL
                             : information.count(flag) ? KRO_ALERT_INFORMATION
                                                       : KRO_ALERT_WARNING;
        EXPECT_EQ(a->severity, severity) << a->name;
        if (meaningful) {
            EXPECT_EQ(a->stat, last_stat + 1) << a->name;
            last_stat = a->stat;
        } else {
            EXPECT_EQ(a->stat, -1) << a->name;
        }
    }
    // The last meaningful flag, 0x3C, must end exactly at the WORM-overwrite statistic.
    EXPECT_EQ(last_stat, KRO_TA_WORM_OVERWRITE);

    // Where the numbering was once one off.
    struct Case {
        int flag;
        const char *name;
        const char *stat;
    };
    const Case cases[] = {
        {0x27, "Diagnostics required", "KRO_TA_DIAGNOSTICS"},
        {0x31, "Reserved (31h)", nullptr},
        {0x32, "Lost statistics", "KRO_TA_LOST_STATISTICS"},
        {0x33, "Tape directory invalid at unload", "KRO_TA_DIRECTORY_INVALID"},
        {0x3B, "WORM medium - integrity check failed", "KRO_TA_WORM_INTEGRITY"},
        {0x3C, "WORM medium - overwrite attempted", "KRO_TA_WORM_OVERWRITE"},
        {0x3D, "Reserved (3Dh)", nullptr},
    };
    for (const Case &c : cases) {
        const kro_tape_alert *a = kro_tape_alert_flag(c.flag);
        EXPECT_STREQ(a->name, c.name);
        // Looks up the statistic's name by index; a negative statistic compares as null.
        EXPECT_STREQ(a->stat < 0 ? nullptr : kro_stat_names[a->stat], c.stat) << c.name;
    }
    // Flag numbers outside 1 to KRO_TAPE_ALERT_FLAGS return null, and an unknown severity number
    // is named "none".
    EXPECT_EQ(kro_tape_alert_flag(0), nullptr);
    EXPECT_EQ(kro_tape_alert_flag(KRO_TAPE_ALERT_FLAGS + 1), nullptr);
    EXPECT_STREQ(kro_tape_alert_severity(KRO_ALERT_CRITICAL), "critical");
    EXPECT_STREQ(kro_tape_alert_severity(KRO_ALERT_NONE), "none");
    EXPECT_STREQ(kro_tape_alert_severity(7), "none");
}

TEST(StandardPage, TapeAlertFlagsByNumber) {
    Collected out;
    // The parameter code is the flag number and bit 0 of the value is the flag's state, so 0x15
    // with value 0x02 reads "0". Obsolete 0x28 and reserved 0x31 have no statistic to set.
    ASSERT_TRUE(decode_standard_page(0x2E,
                                     log_page(0x2E, {{0x01, {0x00}},   // read warning, clear
                                                     {0x07, {0x01}},   // media life
                                                     {0x14, {0x01}},   // cleaning required
                                                     {0x15, {0x02}},   // bit 0 only counts
                                                     {0x28, {0x01}},   // obsolete: no statistic
                                                     {0x31, {0x01}},   // reserved: none either
                                                     {0x32, {0x01}},   // lost statistics
                                                     {0x3C, {0x01}}}), // WORM overwrite
                                     out));
    EXPECT_EQ(stat(out, KRO_TA_READ_WARNING), "0");
    EXPECT_EQ(stat(out, KRO_TA_MEDIA_LIFE), "1");
    EXPECT_EQ(stat(out, KRO_TA_CLEAN_NOW), "1");
    EXPECT_EQ(stat(out, KRO_TA_CLEAN_PERIODIC), "0");
    EXPECT_EQ(stat(out, KRO_TA_LOST_STATISTICS), "1");
    EXPECT_EQ(stat(out, KRO_TA_WORM_OVERWRITE), "1");
    // Not on the page: neighbours of the flags raised stay absent.
    for (int n : {KRO_TA_WRITE_WARNING, KRO_TA_DIAGNOSTICS, KRO_TA_DIRECTORY_INVALID,
                  KRO_TA_WORM_INTEGRITY})
        EXPECT_EQ(stat(out, n), "(absent)") << kro_stat_names[n];
    // Cleaning required (0x14) sets only its TapeAlert statistic, not the drive's cleaning bit. No
    // statistic below the TapeAlert range is touched.
    EXPECT_FALSE(out.has(KRO_CLEANING_BIT));
    for (int n = 0; n < KRO_TA_READ_WARNING; ++n)
        EXPECT_FALSE(out.has(n)) << kro_stat_names[n];
}

TEST(StandardPage, VolumeStatisticsAndCleaningRequest) {
    const Reply serial = {'C', 'M', '0', '0', '4', '2', ' ', ' '};
    // Parameter 0 marks the page valid. Parameter 0x0010 is an eight-byte value,
    // 0x000000012A05F200 = 5000000000. Text parameters are stored with trailing spaces trimmed:
    // "CM0042", "KRO".
    const Reply volume = log_page(0x17, {{0x0000, {0x01}},                   // page valid
                                         {0x0001, {0x00, 0x00, 0x00, 0x07}}, // thread count
                                         {0x0010, {0, 0, 0, 0x01, 0x2A, 0x05, 0xF2, 0x00}},
                                         {0x0011, {0x00, 0x03}},
                                         {0x0040, serial},
                                         {0x0042, {'A', 'B', 'C', '1', '2', '3', 'L', '9'}},
                                         {0x0043, {'K', 'R', 'O', ' '}}});
    Collected out;
    ASSERT_TRUE(decode_standard_page(0x17, volume, out));
    EXPECT_EQ(stat(out, KRO_CM_LOAD_COUNT), "7");
    EXPECT_EQ(stat(out, KRO_CM_MB_WRITTEN), "5000000000"); // eight bytes are read whole
    EXPECT_EQ(stat(out, KRO_CM_MB_READ), "3");
    EXPECT_FALSE(out.has(KRO_CM_MIB_WRITTEN)); // mebibytes are the cartridge memory's
    EXPECT_EQ(stat(out, KRO_CM_SERIAL), "CM0042");
    EXPECT_EQ(stat(out, KRO_CM_BARCODE), "ABC123L9");
    EXPECT_EQ(stat(out, KRO_CM_MANUFACTURER), "KRO");

    // A page that holds nothing of a cartridge leaves the statistics absent.
    Reply invalid = volume;
    // Offset 8 is the value byte of parameter 0 (4-byte page header plus 4-byte parameter header).
    // Clearing it makes the page invalid, and then no cartridge statistics are stored although the
    // page is accepted.
    invalid[8] = 0x00;
    Collected none;
    ASSERT_TRUE(decode_standard_page(0x17, invalid, none));
    EXPECT_FALSE(none.has(KRO_CM_LOAD_COUNT));
    EXPECT_FALSE(none.has(KRO_CM_SERIAL));

    Collected cleaning;
    // On standard page 0x0C, parameter 0x0100 sets the cleaning bit.
    ASSERT_TRUE(decode_standard_page(0x0C, log_page(0x0C, {{0x0100, {0x01}}}), cleaning));
    EXPECT_EQ(stat(cleaning, KRO_CLEANING_BIT), "1");
    // A page of the wrong code or cut short is refused.
    EXPECT_FALSE(decode_standard_page(0x17, log_page(0x0C, {{0x0100, {0x01}}}), cleaning));
    // Dropping the last three bytes makes the page length overrun the data.
    EXPECT_FALSE(decode_standard_page(0x17, Reply(volume.begin(), volume.end() - 3), cleaning));
}

// READ ATTRIBUTE attribute values: identifier, format, length, value.
struct Attribute {
    // The identifier, written big-endian at the start of each attribute header.
    std::uint16_t id;
    // The format byte. These fixtures use 0x80 and 0x81; the barcode uses 0x01.
    std::uint8_t format;
    // Its size is written as two bytes, so an attribute header is five bytes.
    Reply value;
};

// Builds a READ ATTRIBUTE reply: a four-byte big-endian count of the bytes that follow, then each
// attribute as a five-byte header plus its value. For example, one attribute with an 8-byte value
// gives an available count of 13.
Reply attributes(std::initializer_list<Attribute> list) {
    Reply r(4, 0);
    for (const Attribute &a : list) {
        r.push_back(static_cast<std::uint8_t>(a.id >> 8));
        r.push_back(static_cast<std::uint8_t>(a.id));
        r.push_back(a.format);
        r.push_back(static_cast<std::uint8_t>(a.value.size() >> 8));
        r.push_back(static_cast<std::uint8_t>(a.value.size()));
        r.insert(r.end(), a.value.begin(), a.value.end());
    }
    const std::size_t available = r.size() - 4;
    for (int i = 0; i < 4; ++i)
        r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(available >> (8 * (3 - i)));
    return r;
}

// Pads text with spaces to width. Text longer than width is cut to width by the resize.
Reply ascii(const std::string &text, std::size_t width) {
    Reply r(text.begin(), text.end());
    r.resize(width, ' ');
    return r;
}

TEST(Attributes, CartridgeStatisticsUpToWhereTheReplyEnds) {
    // Remaining capacity (0x0000) is present but never stored. The mebibyte counts decode as
    // 0x2710 = 10000 written and 0x03E8 = 1000 read. The density-code attribute 0x60 is stored as
    // the format, 96.
    const Reply reply = attributes({
        {0x0000, 0x80, {0, 0, 0, 0, 0, 0, 0x12, 0x34}}, // remaining capacity: not kept
        {0x0003, 0x80, {0, 0, 0, 0, 0, 0, 0, 12}},      // load count
        {0x0220, 0x80, {0, 0, 0, 0, 0, 0, 0x27, 0x10}}, // mebibytes written
        {0x0221, 0x80, {0, 0, 0, 0, 0, 0, 0x03, 0xE8}}, // mebibytes read
        {0x0400, 0x81, ascii("KRO", 8)},                // manufacturer
        {0x0401, 0x81, ascii("CM00042", 32)},           // serial number
        {0x0405, 0x80, {0x60}},                         // density code
        {0x0806, 0x01, ascii("K00042L9", 32)},          // barcode
    });
    struct Case {
        std::size_t received; // bytes of the reply that arrived
        std::vector<std::pair<int, const char *>> expected;
    };
    const Case cases[] = {
        {reply.size(),
         {{KRO_CM_LOAD_COUNT, "12"},
          {KRO_CM_MIB_WRITTEN, "10000"},
          {KRO_CM_MIB_READ, "1000"},
          {KRO_CM_MB_WRITTEN, "(absent)"}, // megabytes are the volume statistics'
          {KRO_CM_MB_READ, "(absent)"},
          {KRO_CM_MANUFACTURER, "KRO"},
          {KRO_CM_SERIAL, "CM00042"},
          {KRO_CM_FORMAT, "96"},
          {KRO_CM_BARCODE, "K00042L9"}}},
        // The allocation length ended inside the serial number: what
        // arrived whole is kept, the rest stays absent.
        {4 + 13 * 4 + 13 + 20,
         {{KRO_CM_MIB_READ, "1000"},
          {KRO_CM_MANUFACTURER, "KRO"},
          {KRO_CM_SERIAL, "(absent)"},
          {KRO_CM_FORMAT, "(absent)"}}},
        {4, {{KRO_CM_LOAD_COUNT, "(absent)"}}},
    };
    for (const Case &c : cases) {
        Collected out;
        // Only the first received bytes are passed, while the header still counts the whole list.
        // The decoder must stop at the end of the data it actually has.
        ASSERT_TRUE(decode_attributes(Bytes(reply.data(), c.received), out)) << c.received;
        for (const auto &[n, text] : c.expected)
            EXPECT_EQ(stat(out, n), text) << c.received << " " << kro_stat_names[n];
    }

    // Bytes past the available data are not attributes.
    Reply trailing = attributes({{0x0003, 0x80, {0, 0, 0, 0, 0, 0, 0, 5}}});
    const Reply more = attributes({{0x0401, 0x81, ascii("X", 8)}});
    trailing.insert(trailing.end(), more.begin() + 4, more.end());
    Collected out;
    ASSERT_TRUE(decode_attributes(trailing, out));
    EXPECT_EQ(stat(out, KRO_CM_LOAD_COUNT), "5");
    EXPECT_FALSE(out.has(KRO_CM_SERIAL));
    // Three bytes do not hold the four-byte header, so the reply is refused.
    EXPECT_FALSE(decode_attributes(Reply{0, 0, 0}, out));
}

} // namespace
