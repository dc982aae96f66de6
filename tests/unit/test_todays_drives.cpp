// Today's drives on virtual drives, through the library's SCSI path: the
// cartridge memory READ ATTRIBUTE reads, the TapeAlert flags an operator
// raises, and partitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vdrive_fixture.h"
#include "kro.h"

using kro::testing::Descriptor;
using kro::testing::stat_text;
using kro::testing::Stats;
using kro::testing::VDriveDirTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t be(const Bytes &b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | b.at(at + i);
    return v;
}

class TodaysDrives : public VDriveDirTest {
  protected:
    Descriptor open(int n) {
        const std::string node = "/dev/nst" + std::to_string(n);
        Descriptor d(kro_open(node.c_str(), 0));
        EXPECT_TRUE(d) << kro_get_error(nullptr);
        return d;
    }

    // One command; the bytes received, or the sense key, ASC and ASCQ of a
    // check condition as "K/AA/QQ".
    std::string scsi(kro_descriptor d, Bytes cdb, Bytes &data, bool sends = false) {
        const int r =
            kro_do_scsi_command(d, "test", cdb.data(), static_cast<int>(cdb.size()), data.data(),
                                static_cast<int>(data.size()), 10, sends ? 1 : 0);
        if (r >= 0)
            return "good";
        char text[16];
        std::snprintf(text, sizeof text, "%X/%02X/%02X", kro_sensebuf[2] & 0x0F, kro_sensebuf[12],
                      kro_sensebuf[13]);
        return text;
    }

    std::string read_attribute(kro_descriptor d, std::uint8_t action, std::uint8_t partition,
                               std::uint16_t first, std::uint32_t allocation, Bytes &data) {
        data.assign(allocation, 0xEE);
        const Bytes cdb = {0x8C,
                           action,
                           0,
                           0,
                           0,
                           0,
                           0,
                           partition,
                           static_cast<std::uint8_t>(first >> 8),
                           static_cast<std::uint8_t>(first),
                           static_cast<std::uint8_t>(allocation >> 24),
                           static_cast<std::uint8_t>(allocation >> 16),
                           static_cast<std::uint8_t>(allocation >> 8),
                           static_cast<std::uint8_t>(allocation),
                           0,
                           0};
        return scsi(d, cdb, data);
    }

    Stats stats(kro_descriptor d) {
        Stats b(kro_alloc_stat());
        EXPECT_EQ(kro_get_stats(d, b.get()), 0) << kro_get_error(nullptr);
        return b;
    }
};

TEST_F(TodaysDrives, ReadAttributeAnswers) {
    create("lto9", 0);
    create("lto1", 1);
    create("generic", 2);
    Descriptor lto9 = open(0), lto1 = open(1), generic = open(2);
    ASSERT_TRUE(lto9 && lto1 && generic);

    // The LTO persona's attributes: ten, 5 header bytes each, values of
    // 8+8+8+8+8+8+32+1+1+32 bytes.
    const std::uint64_t all = 10 * 5 + 8 * 6 + 32 + 1 + 1 + 32;
    struct Case {
        kro_descriptor d;
        std::uint8_t action, partition;
        std::uint16_t first;
        std::uint32_t allocation;
        const char *outcome;
        std::uint64_t available;     // AVAILABLE DATA
        std::uint16_t first_id;      // identifier of the first attribute or list entry
        std::size_t bytes_delivered; // bytes the drive filled before the padding
    };
    const Case cases[] = {
        {lto9.get(), 0x00, 0, 0x0000, 1024, "good", all, 0x0000, 4 + all},
        {lto9.get(), 0x00, 0, 0x0401, 1024, "good", 37 + 6 + 6 + 37, 0x0401, 4 + 86},
        {lto9.get(), 0x01, 0, 0x0000, 1024, "good", 20, 0x0000, 24},
        {lto9.get(), 0x05, 0, 0x0000, 1024, "good", 20, 0x0000, 24},
        // Cut to the allocation length; the available data is still whole.
        {lto9.get(), 0x00, 0, 0x0000, 12, "good", all, 0x0000, 12},
        // A partition the tape does not have, an attribute it does not
        // hold, a service action the drive does not know.
        {lto9.get(), 0x00, 1, 0x0000, 1024, "5/24/00", 0, 0, 0},
        {lto9.get(), 0x00, 0, 0x0002, 1024, "5/24/00", 0, 0, 0},
        {lto9.get(), 0x02, 0, 0x0000, 1024, "5/24/00", 0, 0, 0},
        // Older drives never knew the command.
        {lto1.get(), 0x00, 0, 0x0000, 1024, "5/20/00", 0, 0, 0},
        {generic.get(), 0x00, 0, 0x0000, 1024, "5/20/00", 0, 0, 0},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("case " + std::to_string(i++));
        Bytes data;
        ASSERT_EQ(read_attribute(c.d, c.action, c.partition, c.first, c.allocation, data),
                  c.outcome);
        if (std::string(c.outcome) != "good")
            continue;
        EXPECT_EQ(be(data, 0, 4), c.available);
        EXPECT_EQ(be(data, 4, 2), c.first_id);
        // The library clears the buffer first: the drive sent this much.
        for (std::size_t at = c.bytes_delivered; at < data.size(); ++at)
            ASSERT_EQ(data[at], 0) << at;
    }

    // Without a ready tape the memory cannot be read.
    set("unload", 0);
    Bytes data;
    EXPECT_EQ(read_attribute(lto9.get(), 0x00, 0, 0, 1024, data), "2/04/02");
    set("not-ready=1", 0);
    EXPECT_EQ(read_attribute(lto9.get(), 0x00, 0, 0, 1024, data), "2/3A/00");
}

TEST_F(TodaysDrives, CartridgeMemoryOutlastsLoadsAndCounterResets) {
    create("lto9", 0);
    Descriptor d = open(0);
    ASSERT_TRUE(d);
    ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
    std::vector<char> block(1000000, 'c');
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(kro_write(d.get(), block.data(), 1000000), 1000000) << kro_get_error(nullptr);
    ASSERT_EQ(kro_rewind(d.get()), 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(kro_read(d.get(), block.data(), 1000000), 1000000) << kro_get_error(nullptr);
    ASSERT_EQ(kro_close(d.release()), 0);

    // Out and in again; the drive's own counters reset.
    set("unload");
    set("load");
    d = open(0);
    ASSERT_TRUE(d);
    ASSERT_EQ(kro_clear_stats(d.get()), 0) << kro_get_error(nullptr);
    Stats s = stats(d.get());
    EXPECT_EQ(stat_text(s.get(), KRO_WRITE_COUNT), "0");
    EXPECT_EQ(stat_text(s.get(), KRO_CM_LOAD_COUNT), "2");
    // The volume statistics count megabytes (3 000 000 bytes written),
    // the cartridge memory mebibytes (2.86 MiB).
    EXPECT_EQ(stat_text(s.get(), KRO_CM_MB_WRITTEN), "3");
    EXPECT_EQ(stat_text(s.get(), KRO_CM_MB_READ), "2");
    EXPECT_EQ(stat_text(s.get(), KRO_CM_MIB_WRITTEN), "2");
    EXPECT_EQ(stat_text(s.get(), KRO_CM_MIB_READ), "1");
    EXPECT_EQ(stat_text(s.get(), KRO_CM_SERIAL), "VC000000");
}

TEST_F(TodaysDrives, RaisedTapeAlertFlagsAreStatistics) {
    create("lto7hh", 0);
    // "Cleaning required", "Media life" and "Lost statistics" (flag 50,
    // 0x32); the standard's cleaning request follows the first.
    set("tapealert=20,7,50");
    Descriptor d = open(0);
    ASSERT_TRUE(d);
    Stats raised = stats(d.get());
    for (int n = KRO_TA_READ_WARNING; n <= KRO_TA_WORM_OVERWRITE; ++n) {
        const bool on =
            n == KRO_TA_CLEAN_NOW || n == KRO_TA_MEDIA_LIFE || n == KRO_TA_LOST_STATISTICS;
        EXPECT_EQ(stat_text(raised.get(), n), on ? "1" : "0") << kro_stat_names[n];
    }
    EXPECT_EQ(stat_text(raised.get(), KRO_CLEANING_BIT), "1");

    set("tapealert=none");
    Stats cleared = stats(d.get());
    EXPECT_EQ(stat_text(cleared.get(), KRO_TA_CLEAN_NOW), "0");
    EXPECT_EQ(stat_text(cleared.get(), KRO_CLEANING_BIT), "0");

    // The switch takes flag numbers 1 to 64 only.
    for (const char *bad : {"tapealert=0", "tapealert=65", "tapealert=1,,2", "tapealert=x",
                            "tapealert=", "tapealert=007"})
        EXPECT_NE(kro::vdrive::apply_setting(dir(), 0, bad), "") << bad;
    set("tapealert=64,1");
    std::string shown;
    ASSERT_EQ(kro::vdrive::describe_drive(dir(), 0, shown), "");
    EXPECT_NE(shown.find("faults: tapealert=1,64\n"), std::string::npos) << shown;
}

// Two partitions on the LTO-9 persona, made with MODE SELECT of page 0x11
// and reached with LOCATE's change-partition bit. Like LTO drives, the
// persona counts partition sizes in 10^9-byte units (PSUM 11b, partition
// units 9) and takes megabytes too; the tape is held sparsely.
TEST_F(TodaysDrives, PartitionRoundTripOnLto9) {
    create("lto9", 0, 17166138);
    Descriptor d = open(0);
    ASSERT_TRUE(d);
    Bytes none;
    Bytes page(64);
    ASSERT_EQ(scsi(d.get(), {0x1A, 0x08, 0x11, 0, 64, 0}, page), "good");
    EXPECT_EQ(page[4 + 4] & 0x18, 0x18); // PSUM 11b
    EXPECT_EQ(page[4 + 6], 9);           // 10^9 bytes
    EXPECT_EQ(be(page, 4 + 8, 2), 18000u); // the whole 18 TB cartridge

    // Mode parameter header, then page 0x11: one additional partition, the
    // first partition's size given (IDP) in 10^9-byte units, the other
    // taking the rest.
    Bytes select = {0, 0, 0, 0, 0x11, 8, 0, 1, 0x20 | 0x18, 0, 9, 0, 0, 100};
    ASSERT_EQ(scsi(d.get(), {0x15, 0x10, 0, 0, static_cast<std::uint8_t>(select.size()), 0}, select,
                   true),
              "good");
    ASSERT_EQ(scsi(d.get(), {0x1A, 0x08, 0x11, 0, 64, 0}, page), "good");
    EXPECT_EQ(page[4 + 3], 1);              // additional partitions defined
    EXPECT_EQ(be(page, 4 + 8, 2), 100u);    // partition 0
    EXPECT_EQ(be(page, 4 + 10, 2), 17900u); // partition 1: the rest of the tape
    EXPECT_GE(page[4 + 2], 3);              // up to three more allowed

    // A size in megabytes is taken too; a size for the last partition is
    // used, leaving the rest of the tape unused.
    select = {0, 0, 0, 0, 0x11, 10, 0, 1, 0x20 | 0x10, 0, 0, 0, 0x0B, 0xB8, 0x13, 0x88};
    ASSERT_EQ(scsi(d.get(), {0x15, 0x10, 0, 0, static_cast<std::uint8_t>(select.size()), 0}, select,
                   true),
              "good");
    ASSERT_EQ(scsi(d.get(), {0x1A, 0x08, 0x11, 0, 64, 0}, page), "good");
    EXPECT_EQ(be(page, 4 + 8, 2), 3u);  // 3000 MB
    EXPECT_EQ(be(page, 4 + 10, 2), 5u); // 5000 MB
    // Units the drive does not take, and sizes beyond the tape, are refused.
    for (Bytes refused :
         {Bytes{0, 0, 0, 0, 0x11, 8, 0, 1, 0x20 | 0x08, 0, 0, 0, 0, 100},
          Bytes{0, 0, 0, 0, 0x11, 10, 0, 1, 0x20 | 0x18, 0, 9, 0, 0x46, 0x50, 0, 1}})
        EXPECT_EQ(scsi(d.get(), {0x15, 0x10, 0, 0, static_cast<std::uint8_t>(refused.size()), 0},
                       refused, true),
                  "5/26/00");

    // A block in each partition, each found again where it was written.
    auto locate = [&](std::uint8_t partition, std::uint8_t block) {
        return scsi(d.get(), {0x2B, 0x02, 0, 0, 0, 0, block, 0, partition, 0}, none);
    };
    auto write = [&](char fill) {
        Bytes b(512, static_cast<std::uint8_t>(fill));
        return scsi(d.get(), {0x0A, 0x00, 0x00, 0x02, 0x00, 0x00}, b, true);
    };
    auto read_back = [&]() {
        Bytes b(512);
        const std::string outcome = scsi(d.get(), {0x08, 0x00, 0x00, 0x02, 0x00, 0x00}, b);
        return outcome + ":" + static_cast<char>(b[0]);
    };
    ASSERT_EQ(locate(1, 0), "good");
    ASSERT_EQ(write('b'), "good");
    ASSERT_EQ(locate(0, 0), "good");
    ASSERT_EQ(write('a'), "good");
    ASSERT_EQ(locate(1, 0), "good");
    Stats s = stats(d.get());
    EXPECT_EQ(stat_text(s.get(), KRO_MOUNT_PART), "1");
    EXPECT_EQ(read_back(), "good:b");
    ASSERT_EQ(locate(0, 0), "good");
    EXPECT_EQ(read_back(), "good:a");
}

} // namespace
