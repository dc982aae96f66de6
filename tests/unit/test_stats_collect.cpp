// Statistics collected from virtual drives of every model, through the
// library's real command traffic.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kro.h"
#include "vdrive_fixture.h"

using kro::testing::Descriptor;
using kro::testing::stat_text;
using kro::testing::Stats;
using kro::testing::VDriveDirTest;

namespace {

using Expected = std::vector<std::pair<int, const char *>>;

class StatsCollect : public VDriveDirTest {
  protected:
    // Opens drive n by name, writes 16 blocks of 8 KB from the beginning of
    // its 10 MB tape, rewinds and reads them back.
    Descriptor write_and_read_back(int n) {
        const std::string node = "/dev/nst" + std::to_string(n);
        Descriptor d(kro_open(node.c_str(), 0));
        EXPECT_TRUE(d);
        if (!d)
            return d;
        EXPECT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
        std::vector<char> block(8192, 'z');
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(kro_write(d.get(), block.data(), 8192), 8192) << kro_get_error(nullptr);
        EXPECT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(kro_read(d.get(), block.data(), 8192), 8192) << kro_get_error(nullptr);
        return d;
    }

    // Drive n made as `persona`, after write_and_read_back: its statistics,
    // checked against `expected` and against what every drive gives (ready,
    // and the descriptor's own counters).
    Stats collected(const char *persona, int n, const Expected &expected) {
        create(persona, n);
        Stats stats(kro_alloc_stat());
        Descriptor d = write_and_read_back(n);
        if (!d) {
            ADD_FAILURE() << "no descriptor";
            return stats;
        }
        EXPECT_EQ(kro_get_stats(d.get(), stats.get()), 0) << kro_get_error(nullptr);
        const Expected common = {
            {KRO_READY, "1"},        {KRO_TUR_STATUS, "0"},    {KRO_CONTROLLER, "SCSI"},
            {KRO_USER_WRITE, "128"}, {KRO_USER_READ, "128"},   {KRO_N_WRITES, "16"},
            {KRO_N_READS, "16"},     {KRO_BLOCK_NUMBER, "16"},
        };
        for (const Expected *list : {&expected, &common})
            for (const auto &[stat, text] : *list)
                EXPECT_EQ(stat_text(stats.get(), stat), text) << kro_stat_names[stat];
        EXPECT_NE(stats->value[KRO_SERIAL_NUM], nullptr);
        return stats;
    }
};

// Remaining tape and capacity come back in kilobytes, through each model's
// own units and the library's scale factors (10 MB tape, 128 KB written).
TEST_F(StatsCollect, EveryModelAfterWritingAndReadingBack) {
    struct Case {
        const char *persona;
        Expected expected;
    };
    const Case cases[] = {
        {"lto1",
         {{KRO_VENDOR_ID, "IBM"},
          {KRO_PRODUCT_ID, "ULT3580-TD1"},
          {KRO_FIRMWARE, "25D4"},
          {KRO_WRITE_COUNT, "128"},
          {KRO_READ_COUNT, "128"},
          {KRO_WRITE_ERRORS, "0"},
          {KRO_READ_ERRORS, "0"},
          {KRO_REMAIN_TAPE, "10000"},
          {KRO_BLOCK_TOTAL, "10000"},
          {KRO_READ_COMP, "100"},
          {KRO_WRITE_COMP, "100"},
          {KRO_UNC_READ, "128"},
          {KRO_ERROR_CODE, "128"},
          {KRO_BLOC_LOC, "16"},
          {KRO_BOT, "0"},
          {KRO_MOUNT_PART, "0"}}},
        {"t10000c",
         {{KRO_PRODUCT_ID, "T10000C"},
          {KRO_FIRMWARE, "1.53"},
          {KRO_REMAIN_TAPE, "10112"},
          {KRO_BLOCK_TOTAL, "9765"},
          {KRO_CMP_READ, "32"},
          {KRO_CLEANING_BIT, "0"},
          {KRO_WRITE_COUNT, "128"},
          {KRO_READ_COMP, "100"}}},
        {"t9940b",
         {{KRO_PRODUCT_ID, "T9940B"},
          {KRO_FIRMWARE, "1.35"},
          {KRO_REMAIN_TAPE, "10112"},
          {KRO_CMP_READ, "32"},
          {KRO_CLEANING_BIT, "0"},
          {KRO_READ_COUNT, "128"}}},
        {"exb8505",
         {{KRO_PRODUCT_ID, "EXB-8505"},
          {KRO_REMAIN_TAPE, "10112"},
          {KRO_BLOCK_TOTAL, "10240"},
          {KRO_READ_COUNT, "128"},
          {KRO_COUNT_ORIGIN, "Exabyte_Extended_Sense"},
          {KRO_READ_ERRORS, "0"},
          {KRO_TRACK_RETRY, "0"},
          {KRO_TNP, "0"},
          {KRO_PEOT, "0"}}},
        {"exb8900",
         {{KRO_PRODUCT_ID, "EXB-8900"},
          {KRO_REMAIN_TAPE, "10112"},
          {KRO_BLOCK_TOTAL, "10240"},
          {KRO_READ_COUNT, "128"},
          {KRO_POWER_HOURS, "100"},
          {KRO_MOTION_HRS, "1"},
          {KRO_MAX_STAT, "0"}}},
        {"mammoth2",
         {{KRO_PRODUCT_ID, "Mammoth2"},
          {KRO_REMAIN_TAPE, "10098"},
          {KRO_BLOCK_TOTAL, "10230"},
          {KRO_READ_COUNT, "132"},
          {KRO_POWER_HOURS, "100"}}},
        {"dlt7000",
         {{KRO_PRODUCT_ID, "DLT7000"},
          {KRO_MOTION_HRS, "120"},
          {KRO_POWER_HOURS, "3456"},
          {KRO_REMAIN_TAPE, "10112"},
          {KRO_WRITE_COUNT, "128"},
          {KRO_READ_COUNT, "128"},
          {KRO_BLOC_LOC, "16"}}},
        {"ait2",
         {{KRO_PRODUCT_ID, "SDX-500C"},
          {KRO_REMAIN_TAPE, "10112"},
          {KRO_TNP, "0"},
          {KRO_CLEANING_BIT, "0"},
          {KRO_WRITE_COUNT, "128"},
          {KRO_BLOC_LOC, "16"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.persona);
        Stats stats = collected(c.persona, n++, c.expected);
        // The statistics of today's drives are not these drives' to give.
        for (int stat = KRO_CM_SERIAL; stat < KRO_NUM_STATS; ++stat)
            EXPECT_EQ(stats->value[stat], nullptr) << kro_stat_names[stat];
    }
}

// Today's drives: the standard pages, the TapeAlert flags and the cartridge
// memory besides (drive n's cartridge is VC00000n, its label K0000nL<g>).
TEST_F(StatsCollect, TodaysDrivesAfterWritingAndReadingBack) {
    struct Case {
        const char *persona;
        Expected expected;
    };
    const Case cases[] = {
        {"lto9",
         {{KRO_VENDOR_ID, "IBM"},
          {KRO_PRODUCT_ID, "ULT3580-TD9"},
          {KRO_FIRMWARE, "Q3H1"},
          {KRO_DENSITY, "96"},
          {KRO_TRANS_DENSITY, "9"},
          {KRO_CM_BARCODE, "K00000L9"},
          {KRO_CM_FORMAT, "96"}}},
        {"lto7hh",
         {{KRO_VENDOR_ID, "QUANTUM"},
          {KRO_PRODUCT_ID, "ULTRIUM-HH7"},
          {KRO_FIRMWARE, "J4D1"},
          {KRO_DENSITY, "92"},
          {KRO_TRANS_DENSITY, "6"},
          {KRO_CM_SERIAL, "VC000001"},
          {KRO_CM_BARCODE, "K00001L7"},
          {KRO_CM_FORMAT, "92"}}},
        {"lto5",
         {{KRO_VENDOR_ID, "HP"},
          {KRO_PRODUCT_ID, "Ultrium 5-SCSI"},
          {KRO_FIRMWARE, "Z6ED"},
          {KRO_DENSITY, "88"},
          {KRO_TRANS_DENSITY, "4"},
          {KRO_CM_SERIAL, "VC000002"},
          {KRO_CM_BARCODE, "K00002L5"},
          {KRO_CM_FORMAT, "88"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.persona);
        Stats stats = collected(c.persona, n++, c.expected);
        // Common to these: what the error pages and the capacity page say of
        // the 128 KB moved on the 10 MB tape, compression off (the drive was
        // not at its beginning when the library opened it), the cartridge's
        // memory, and no flag raised.
        const Expected common = {
            {KRO_WRITE_COUNT, "128"},  {KRO_READ_COUNT, "128"},      {KRO_WRITE_ERRORS, "0"},
            {KRO_READ_ERRORS, "0"},    {KRO_REMAIN_TAPE, "10000"},   {KRO_BLOCK_TOTAL, "10000"},
            {KRO_TRANS_COMPRESS, "0"}, {KRO_CLEANING_BIT, "0"},      {KRO_MOUNT_PART, "0"},
            {KRO_BLOC_LOC, "16"},      {KRO_CM_MANUFACTURER, "KRO"}, {KRO_CM_LOAD_COUNT, "1"},
            {KRO_CM_MB_WRITTEN, "0"},  {KRO_CM_MB_READ, "0"},        {KRO_CM_MIB_WRITTEN, "0"},
            {KRO_CM_MIB_READ, "0"},
        };
        for (const auto &[stat, text] : common)
            EXPECT_EQ(stat_text(stats.get(), stat), text) << kro_stat_names[stat];
        for (int flag = KRO_TA_READ_WARNING; flag <= KRO_TA_WORM_OVERWRITE; ++flag)
            EXPECT_EQ(stat_text(stats.get(), flag), "0") << kro_stat_names[flag];
    }
}

TEST_F(StatsCollect, CountersMoveWithTheData) {
    create("exb8900");
    Descriptor d = write_and_read_back(0);
    ASSERT_TRUE(d);
    Stats before(kro_alloc_stat());
    ASSERT_EQ(kro_get_stats(d.get(), before.get()), 0);
    std::vector<char> block(32768, 'w');
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(kro_write(d.get(), block.data(), 32768), 32768);
    Stats after(kro_alloc_stat());
    ASSERT_EQ(kro_get_stats(d.get(), after.get()), 0);
    // 128 KB more of the tape used; the count now shows writing.
    EXPECT_EQ(stat_text(after.get(), KRO_REMAIN_TAPE), "9984");
    EXPECT_EQ(stat_text(after.get(), KRO_WRITE_COUNT), "256");
    EXPECT_FALSE(after->value[KRO_READ_COUNT]);
}

TEST_F(StatsCollect, EmptyDriveIsNotAFailure) {
    create("lto1");
    set("not-ready=1");
    Descriptor d(kro_open("/dev/nst0", 1));
    ASSERT_TRUE(d);
    Stats stats(kro_alloc_stat());
    EXPECT_EQ(kro_get_stats(d.get(), stats.get()), 0) << kro_get_error(nullptr);
    EXPECT_EQ(stat_text(stats.get(), KRO_TUR_STATUS), "2");
    EXPECT_EQ(stat_text(stats.get(), KRO_READY), "0");
    EXPECT_EQ(stat_text(stats.get(), KRO_TNP), "1");
    EXPECT_EQ(stat_text(stats.get(), KRO_TRANS_SENSE_KEY), "NOT_READY");
    EXPECT_EQ(stat_text(stats.get(), KRO_SCSI_ASC), "58");
    EXPECT_EQ(kro_stats_status(d.get(), 0) & KRO_ONLINE, 0);
}

TEST_F(StatsCollect, StatusBitsFromStatistics) {
    create("dlt7000");
    Descriptor d(kro_open("/dev/nst0", 0));
    ASSERT_TRUE(d);
    ASSERT_EQ(kro_rewind(d.get()), 0);
    EXPECT_EQ(kro_stats_status(d.get(), 0), KRO_ONLINE | KRO_ABOT);
    set("protect=1");
    EXPECT_EQ(kro_stats_status(d.get(), 0), KRO_ONLINE | KRO_ABOT | KRO_PROT);
}

TEST_F(StatsCollect, WithoutScsiControllerOnlyTheDescriptorCounts) {
    auto d = kro::testing::fresh_descriptor();
    d->controller = "JAG";
    d->current_valid = 1;
    d->readkb = 7;
    d->nreads = 3;
    Stats stats(kro_alloc_stat());
    ASSERT_EQ(kro_get_stats(d.get(), stats.get()), 0);
    const Expected present = {{KRO_FILE_NUMBER, "0"}, {KRO_BLOCK_NUMBER, "0"}, {KRO_USER_READ, "7"},
                              {KRO_USER_WRITE, "0"},  {KRO_CONTROLLER, "JAG"}, {KRO_N_READS, "3"},
                              {KRO_N_WRITES, "0"},    {KRO_F_RETRIES, "0"},    {KRO_RESETS, "0"},
                              {KRO_HARD_ERRORS, "0"}, {KRO_UNC_WRITE, "0"},    {KRO_BOT, "1"}};
    int seen = 0;
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        seen += stats->value[n] != nullptr;
    EXPECT_EQ(seen, static_cast<int>(present.size()));
    for (const auto &[stat, text] : present)
        EXPECT_EQ(stat_text(stats.get(), stat), text) << kro_stat_names[stat];
}

TEST_F(StatsCollect, NullArguments) {
    Stats stats(kro_alloc_stat());
    EXPECT_EQ(kro_get_stats(nullptr, stats.get()), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_get_stats called with NULL kro_descriptor\n");
    auto d = kro::testing::fresh_descriptor();
    EXPECT_EQ(kro_get_stats(d.get(), nullptr), -1);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_get_stats called with NULL statistics buffer pointer\n");
}

// Log pages whose page length runs past the reply, whose last parameter runs
// past the page end, or which are empty: their statistics stay absent, each
// counts as a failed query, and the sound pages still arrive.
TEST_F(StatsCollect, NonsensicalLogPagesAreCountedAndLeftOut) {
    create("lto1-badlogs");
    Descriptor d = write_and_read_back(0);
    ASSERT_TRUE(d);
    Stats stats(kro_alloc_stat());
    EXPECT_EQ(kro_get_stats(d.get(), stats.get()), -1);
    EXPECT_EQ(kro_errno, KRO_EPARTIALSTAT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_get_stats, 3 scsi requests failed\n");
    for (int n :
         {KRO_WRITE_COUNT, KRO_WRITE_ERRORS, KRO_READ_COUNT, KRO_READ_ERRORS, KRO_REMAIN_TAPE})
        EXPECT_FALSE(stats->value[n]) << kro_stat_names[n];
    EXPECT_EQ(stat_text(stats.get(), KRO_READ_COMP), "100");
    EXPECT_EQ(stat_text(stats.get(), KRO_UNC_READ), "128");
    EXPECT_EQ(stat_text(stats.get(), KRO_PRODUCT_ID), "ULT3580-TD1");
}

// A drive that answers with cut-short or scrambled replies (the sg interface
// pads them to the length asked for): the library stays inside its buffers,
// and a partial collection is reported as such.
TEST_F(StatsCollect, CutShortOrScrambledRepliesAreSurvived) {
    int n = 0;
    for (const char *persona : {"lto1", "t10000c", "t9940b", "exb8900", "dlt7000", "ait2"}) {
        for (const char *mode : {"corrupt-reply=truncate", "corrupt-reply=garble"}) {
            SCOPED_TRACE(std::string(persona) + " " + mode);
            create(persona, n);
            const std::string node = "/dev/nst" + std::to_string(n);
            set(mode, n++);
            Descriptor d(kro_open_logical(node.c_str(), kro_get_os(), "", 1));
            ASSERT_TRUE(d);
            Stats stats(kro_alloc_stat());
            const int res = kro_get_stats(d.get(), stats.get());
            if (res < 0) {
                EXPECT_EQ(kro_errno, KRO_EPARTIALSTAT);
                EXPECT_NE(std::string(kro_get_error(nullptr)).find("scsi requests failed"),
                          std::string::npos);
            }
        }
    }
}

} // namespace
