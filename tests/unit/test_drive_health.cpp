// What the administrator's questions rest on: log pages read whole and
// decoded by name (on hand-made pages and on the drive models), a drive's
// health, the tape driver's status record that changes nothing, block
// limits, compression and density names.
#include <algorithm>
#include <string>
#include <vector>

#include "vdrive_fixture.h"

namespace {

using kro::testing::Descriptor;
using kro::testing::VDriveDirTest;

// A log page: its code, then parameters of {code (2 bytes), control,
// length, value...}; the page length is filled in.
std::vector<unsigned char> page(unsigned char code, std::vector<unsigned char> params) {
    std::vector<unsigned char> p(4 + params.size());
    p[0] = code;
    p[2] = static_cast<unsigned char>(params.size() >> 8);
    p[3] = static_cast<unsigned char>(params.size());
    std::copy(params.begin(), params.end(), p.begin() + 4);
    return p;
}

std::vector<kro_log_param> walk(const std::vector<unsigned char> &p, int *last = nullptr) {
    std::vector<kro_log_param> out;
    kro_log_param param;
    int offset = 0;
    int r;
    while ((r = kro_next_log_param(p.data(), static_cast<int>(p.size()), &offset, &param)) == 1)
        out.push_back(param);
    if (last != nullptr)
        *last = r;
    return out;
}

TEST(LogParameters, DecodedByFormatNameAndUnit) {
    // clang-format off
    const auto volume = page(0x17, {
        0x00, 0x01, 0x60, 0x04, 0x00, 0x00, 0x01, 0x02,           // thread count, a counter
        0x00, 0x40, 0x61, 0x08, 'V',  'C',  '0',  '1',  ' ', ' ', ' ', ' ', // serial, ASCII
        0x00, 0x43, 0x61, 0x04, 'K',  0x01, ' ',  0x00,           // a character that does not print
        0x80, 0x00, 0x63, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,    // vendor, 10 binary bytes
    });
    // clang-format on
    int last = 0;
    const auto params = walk(volume, &last);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].format, KRO_LOG_NUMBER);
    EXPECT_EQ(params[0].number, 0x102u);
    EXPECT_STREQ(params[0].name, "Thread count");
    EXPECT_EQ(params[1].format, KRO_LOG_TEXT);
    EXPECT_STREQ(params[1].text, "VC01");
    EXPECT_STREQ(params[1].name, "Volume serial number");
    EXPECT_STREQ(params[2].text, "K?");
    EXPECT_EQ(params[3].format, KRO_LOG_BYTES);
    EXPECT_EQ(params[3].length, 10);
    EXPECT_EQ(params[3].name, nullptr);

    // The error-counter pages share their names; units go with them.
    for (unsigned char code : {0x02, 0x03}) {
        const auto counters = walk(page(code, {0x00, 0x05, 0x60, 0x02, 0x10, 0x00}));
        ASSERT_EQ(counters.size(), 1u);
        EXPECT_STREQ(counters[0].name, "Total bytes processed");
        EXPECT_STREQ(counters[0].unit, "bytes");
        EXPECT_EQ(counters[0].number, 4096u);
    }
    // TapeAlert parameters are the flags of the TapeAlert table.
    const auto alert = walk(page(0x2E, {0x00, 0x32, 0x60, 0x01, 0x01}));
    ASSERT_EQ(alert.size(), 1u);
    EXPECT_STREQ(alert[0].name, "Lost statistics");
    EXPECT_STREQ(kro_log_page_name(0x2E), "TapeAlert");
    EXPECT_EQ(kro_log_page_name(0x3E), nullptr);
}

TEST(LogParameters, MalformedPagesAreRefusedWhereTheyBreak) {
    // A parameter longer than the page: the ones before it still come.
    int last = 0;
    const auto params = walk(page(0x02, {0x00, 0x03, 0x60, 0x01, 0x07, 0x00, 0x05, 0x60, 0x08, 0x00}), &last);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].number, 7u);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(kro_errno, KRO_EIO);
    // A page length past the bytes at hand ends the walk at those bytes.
    auto cut = page(0x03, {0x00, 0x03, 0x60, 0x01, 0x09});
    cut[3] = 0x40;
    EXPECT_EQ(walk(cut, &last).size(), 1u);
    EXPECT_EQ(last, 0);
    kro_log_param p;
    int offset = 0;
    EXPECT_EQ(kro_next_log_param(cut.data(), 3, &offset, &p), -1);
}

class DriveQuestions : public VDriveDirTest {
  protected:
    Descriptor open(int n = 0) {
        Descriptor d(kro_open(("/dev/nst" + std::to_string(n)).c_str(), 1));
        EXPECT_NE(d, nullptr);
        return d;
    }
};

TEST_F(DriveQuestions, HealthOfDriveModels) {
    create("lto9", 0);
    set("tapealert=20,4,50", 0);
    create("exb8505", 1);
    create("dlt7000", 2);
    struct Case {
        int drive;
        int tapealert;
        std::vector<int> raised;
        int cleaning;
        bool write_counted; // the drive counts errors while writing
    };
    const Case cases[] = {
        {0, 1, {4, 20, 50}, 1, true},
        {1, 0, {}, 0, false}, // the Exabyte counts for the direction it last moved
        {2, 0, {}, -1, true},
    };
    for (const Case &c : cases) {
        Descriptor d = open(c.drive);
        kro_health h;
        ASSERT_EQ(kro_get_health(d.get(), &h), 0) << kro_get_error(nullptr);
        EXPECT_EQ(h.tapealert, c.tapealert) << c.drive;
        EXPECT_EQ(std::vector<int>(h.raised, h.raised + h.n_raised), c.raised) << c.drive;
        EXPECT_EQ(h.cleaning, c.cleaning) << c.drive;
        EXPECT_EQ(h.counters.read_corrected, 0) << c.drive;
        EXPECT_EQ(h.counters.write_corrected >= 0, c.write_counted) << c.drive;
    }
}

// A unit attention (a tape changed, a reset) refuses the first command
// with the code an illegal request has; it is a failure to report, not a
// drive without log pages.
TEST_F(DriveQuestions, UnitAttentionIsNotADriveWithoutLogPages) {
    create("lto9", 0);
    Descriptor d = open(0);
    // The tape node's open, which comes with the generic node's, takes a
    // unit attention pending before it, as st's does: this one comes after.
    ASSERT_GE(kro_open_scsi_dev(d.get()), 0) << kro_get_error(nullptr);
    set("unit-attention=1", 0);
    kro_health h;
    EXPECT_EQ(kro_get_health(d.get(), &h), -1);
    set("unit-attention=1", 0);
    unsigned char codes[64];
    EXPECT_LT(kro_get_log_pages(d.get(), codes, sizeof codes), 0);
    EXPECT_EQ(kro_get_log_pages(d.get(), codes, sizeof codes), 7) << kro_get_error(nullptr);
}

TEST_F(DriveQuestions, LogPagesOfTheDrive) {
    create("lto9", 0);
    set("tapealert=7", 0);
    create("exb8505", 1);
    Descriptor lto = open(0);
    EXPECT_EQ(kro_log_page_supported(lto.get(), 0x2E), 1);
    EXPECT_EQ(kro_log_page_supported(lto.get(), 0x16), 0);
    std::vector<unsigned char> buf(KRO_LOG_PAGE_MAX);
    const int n = kro_get_log_page(lto.get(), 0x2E, buf.data(), static_cast<int>(buf.size()));
    ASSERT_GT(n, 4) << kro_get_error(nullptr);
    std::vector<int> raised;
    for (const kro_log_param &p : walk(std::vector<unsigned char>(buf.begin(), buf.begin() + n)))
        if (p.number != 0)
            raised.push_back(p.code);
    EXPECT_EQ(raised, std::vector<int>{7});
    // A page the drive does not keep is refused by the drive.
    EXPECT_LT(kro_get_log_page(lto.get(), 0x16, buf.data(), static_cast<int>(buf.size())), 0);
    EXPECT_EQ(kro_errno, KRO_ENOTSUPPORTED);
    EXPECT_LT(kro_get_log_page(lto.get(), 0x40, buf.data(), static_cast<int>(buf.size())), 0);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    // A drive that keeps no log pages lists none.
    Descriptor exabyte = open(1);
    EXPECT_EQ(kro_log_page_supported(exabyte.get(), 0x2E), 0);
}

TEST_F(DriveQuestions, StatusRecordLeavesTheBlockSizeAsItIs) {
    create("lto9", 0);
    {
        Descriptor d(kro_open("/dev/nst0", 0));
        ASSERT_EQ(kro_rewind(d.get()), 0);
        ASSERT_EQ(kro_set_blocksize(d.get(), 512), 0);
    }
    Descriptor d = open();
    kro_status_record r{};
    const int bits = kro_get_status_record(d.get(), &r);
    EXPECT_EQ(bits, KRO_ONLINE | KRO_ABOT);
    EXPECT_EQ(r.bits, bits);
    EXPECT_EQ(r.block_size, 512);
    EXPECT_EQ(r.file, 0);
    EXPECT_EQ(r.block, 0);
    EXPECT_EQ(r.partition, 0);
    EXPECT_EQ(r.density_code, 0x60);
    // The status query of the operations sets the device file's own.
    ASSERT_GE(kro_status(d.get(), 0), 0);
    EXPECT_EQ(kro_get_status_record(d.get(), &r), bits);
    EXPECT_EQ(r.block_size, 0);
    // A missing drive is no status.
    EXPECT_LT(kro_get_status_record(nullptr, &r), 0);
}

TEST_F(DriveQuestions, LimitsCompressionAndDensityNames) {
    create("lto9", 0);
    create("exb8505", 1);
    Descriptor d = open(0);
    long min = -1, max = -1;
    ASSERT_EQ(kro_get_block_limits(d.get(), &min, &max), 0);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 8388608);
    EXPECT_EQ(kro_get_compression(d.get()), 0);
    EXPECT_STREQ(kro_hwdens_to_name(d.get(), 0x60), "LTO-9");
    EXPECT_EQ(kro_hwdens_to_name(d.get(), 0x13), nullptr);
    EXPECT_EQ(kro_hwdens_to_name(d.get(), 0), nullptr);
    kro_close_dev(d.get()); // the descriptor holds the drive while it asks
    const int fd = open_node("/dev/nst0");
    ASSERT_EQ(mtop(fd, MTCOMPRESSION, 1), 0);
    close_node(fd);
    EXPECT_EQ(kro_get_compression(d.get()), 1);
    Descriptor exabyte = open(1);
    EXPECT_STREQ(kro_hwdens_to_name(exabyte.get(), 0x15), "8500");
}

} // namespace
