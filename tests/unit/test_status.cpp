// Drive status and the settings the device open applies: write protection,
// compression, density and block size.
#include <string>

#include "vdrive_fixture.h"

namespace {

using kro::testing::block;
using kro::testing::VDriveTest;

class StatusTest : public VDriveTest {};

TEST_F(StatusTest, StatusBits) {
    struct Case {
        const char *what;
        const char *setting; // applied to the drive first, or null
        bool rewind;
        bool write_past_warning;
        int bits;
    };
    const Case cases[] = {
        {"position unknown to the driver", nullptr, false, false, KRO_ONLINE},
        {"at the beginning", nullptr, true, false, KRO_ABOT | KRO_ONLINE},
        {"write-protected at the beginning", "protect=1", true, false,
         KRO_ABOT | KRO_PROT | KRO_ONLINE},
        {"past the early warning", "early-warning=100", true, true,
         KRO_AEOT | KRO_AEW | KRO_ONLINE},
        {"no tape", "unload", false, false, 0},
    };
    for (const Case &c : cases) {
        fresh_drive();
        if (c.setting != nullptr)
            set(c.setting);
        kro_descriptor d = open_drive("", c.setting && std::string(c.setting) == "protect=1");
        if (c.rewind) {
            ASSERT_EQ(kro_rewind(d), 0) << c.what << ": " << kro_get_error(nullptr);
        }
        if (c.write_past_warning) {
            const auto b = block(200);
            ASSERT_EQ(kro_write(d, b.data(), 200), 200) << c.what;
        }
        EXPECT_EQ(kro_status(d, 0), c.bits) << c.what;
        EXPECT_EQ(kro_errno, KRO_SUCCESS) << c.what;
        EXPECT_EQ(d->which_is_open, -1) << c.what; // the query closes the device again
    }
}

TEST_F(StatusTest, WaitingForAnEmptyDriveKeepsTheDeviceOpen) {
    set("unload");
    kro_descriptor d = open_drive();
    EXPECT_EQ(kro_status(d, 1) & KRO_ONLINE, 0);
    EXPECT_GE(d->which_is_open, 0);
}

TEST_F(StatusTest, NullDescriptor) {
    EXPECT_EQ(kro_status(nullptr, 0), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_status called with NULL kro_descriptor\n");
}

TEST_F(StatusTest, CompressionIsSentOnlyByAFreshOpen) {
    kro_descriptor d = open_drive();
    ASSERT_GT(kro_open_dev(d), 0);
    const int before = state().compression;
    EXPECT_EQ(kro_set_compression(d, !before), 0);
    EXPECT_EQ(state().compression, before);

    kro_close_dev(d);
    EXPECT_EQ(kro_set_compression(d, !before), 0);
    EXPECT_EQ(state().compression, !before);
}

TEST_F(StatusTest, CompressionOverScsiReadsThePageThenAsksTheDriver) {
    kro_descriptor d = open_drive();
    EXPECT_EQ(kro_scsi_set_compression(d, 1), 0) << kro_get_error(nullptr);
    EXPECT_EQ(state().compression, 1);
    EXPECT_EQ(d->scsi_descriptor, -1);
    EXPECT_EQ(kro_scsi_set_compression(nullptr, 1), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
}

TEST_F(StatusTest, OpenAtTheBeginningAppliesModeAndBlockSize) {
    kro_descriptor d = open_drive();
    ASSERT_EQ(kro_rewind(d), 0);
    d->default_blocksize = 1024;
    kro_close_dev(d);
    ASSERT_GT(kro_open_dev(d), 0) << kro_get_error(nullptr);
    EXPECT_EQ(d->density_is_set, 1);
    EXPECT_EQ(d->current_blocksize, 1024);
    EXPECT_EQ(state().block_size, 1024u);
    EXPECT_EQ(state().compression, d->devinfo[0].mode);
}

TEST_F(StatusTest, ReadOnlyOpenSetsOnlyTheBlockSize) {
    kro_descriptor rw = open_drive();
    ASSERT_EQ(kro_rewind(rw), 0);
    ASSERT_EQ(kro_set_blocksize(rw, 512), 0);
    ASSERT_EQ(state().block_size, 512u);
    forget(rw);
    ASSERT_EQ(kro_close(rw), 0);

    kro_descriptor ro = open_drive("", 1);
    ASSERT_EQ(kro_rewind(ro), 0);
    kro_close_dev(ro);
    ASSERT_GT(kro_open_dev(ro), 0);
    EXPECT_EQ(ro->density_is_set, 0); // the status of a read-only open is 0: no BOT
    EXPECT_EQ(ro->current_blocksize, 0);
    EXPECT_EQ(state().block_size, 0u);
}

// A block size or density the drive refuses fails the device open; the
// descriptor does not record a setting the drive never took.
TEST_F(StatusTest, RefusedBlockSizeOrDensityFailsTheOpen) {
    struct Case {
        const char *what;
        int blocksize; // default_blocksize to apply, or 0
        int hwdens;    // density of the default row to apply, or -1
        int code;
    };
    const Case cases[] = {
        {"block size beyond the drive's limit", 1 << 30, -1, KRO_EBLKSIZE},
        {"density the drive does not know", 0, 0x55, KRO_ENOTSUPPORTED},
    };
    for (const Case &c : cases) {
        fresh_drive();
        kro_descriptor d = open_drive();
        ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        const kro::vdrive::DriveState before = state();
        const int64_t recorded = d->current_blocksize;
        d->default_blocksize = c.blocksize;
        if (c.hwdens >= 0) {
            d->devinfo[0].hwdens = c.hwdens;
            d->density_is_set = 0;
        }
        kro_close_dev(d);
        EXPECT_EQ(kro_open_dev(d), -1) << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what << ": " << kro_get_error(nullptr);
        EXPECT_EQ(d->current_blocksize, recorded) << c.what;
        if (c.hwdens >= 0) {
            EXPECT_EQ(d->density_is_set, 0) << c.what;
        }
        EXPECT_EQ(state().block_size, before.block_size) << c.what;
        EXPECT_EQ(state().density, before.density) << c.what;
    }
}

// A drive that is not ready because its tape is unloaded (but still in it):
// the driver refuses the block size with EIO, which is the drive's state,
// not a refusal of the value. The open fails with the not-ready outcome; the
// status query still answers, and once the tape is loaded again the setting
// is applied.
TEST_F(StatusTest, NotReadyDriveFailsTheOpenAsNotReady) {
    kro_descriptor d = open_drive();
    ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
    d->default_blocksize = 1024;
    kro_close_dev(d);
    set("unload");
    EXPECT_EQ(kro_open_dev(d), -1);
    EXPECT_EQ(kro_errno, KRO_ENOTAPE) << kro_get_error(nullptr);
    EXPECT_EQ(kro_status(d, 0), 0);
    EXPECT_EQ(kro_errno, KRO_SUCCESS) << kro_get_error(nullptr);
    kro_close_dev(d);
    char buffer[1024];
    EXPECT_EQ(kro_read(d, buffer, sizeof buffer), -1);
    EXPECT_EQ(kro_errno, KRO_ENOTAPE) << kro_get_error(nullptr);

    set("load");
    EXPECT_GT(kro_open_dev(d), 0) << kro_get_error(nullptr);
    EXPECT_EQ(state().block_size, 1024u);
}

// A drive without a data-compression page cannot compress: it opens at the
// beginning of the tape uncompressed, and only a mode that asks for
// compression is refused.
class NoCompressionTest : public StatusTest {
    kro::vdrive::CreateOptions options() const override { return persona("nocompress"); }
};

TEST_F(NoCompressionTest, DriveThatCannotCompressOpensUncompressed) {
    // The generic entry sets compression through the tape driver, the first
    // Linux entry over SCSI (it reads the compression page first).
    for (const char *drivid : {"XXXXXX", ""}) {
        SCOPED_TRACE(drivid);
        fresh_drive();
        kro_descriptor d = open_drive(drivid);
        ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        kro_close_dev(d);
        ASSERT_GT(kro_open_dev(d), 0) << kro_get_error(nullptr); // at the beginning: the mode too
        EXPECT_EQ(d->density_is_set, 1);
        const auto b = block(100);
        EXPECT_EQ(kro_write(d, b.data(), 100), 100) << kro_get_error(nullptr);
        EXPECT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        EXPECT_EQ(state().compression, 0);

        kro_close_dev(d);
        d->devinfo[0].mode = 1;
        d->density_is_set = 0;
        EXPECT_EQ(kro_open_dev(d), -1);
        EXPECT_EQ(kro_errno, KRO_ENOTSUPPORTED);
        EXPECT_STREQ(kro_get_error(nullptr), "kro_open_dev: /dev/nst0 cannot compress, and its "
                                             "mode asks for compression\n");
    }
}

// A DLT entry on a DLT drive, which knows the entry's densities.
class DltStatusTest : public StatusTest {
    kro::vdrive::CreateOptions options() const override { return persona("dlt7000"); }
};

TEST_F(DltStatusTest, DensityChangeAwayFromTheBeginningIsRefused) {
    kro_descriptor d = open_drive("DLT7");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
    const auto b = block(100);
    ASSERT_EQ(kro_write(d, b.data(), 100), 100) << kro_get_error(nullptr);
    // The drive's own density is that of row 0: this row's differs.
    ASSERT_NE(kro_set_mode(d, 5, 0, 0), nullptr); // clears density_is_set
    ASSERT_EQ(d->devinfo[d->which_is_default].hwdens, 26);
    EXPECT_EQ(kro_setdev(d), -1);
    EXPECT_EQ(kro_errno, KRO_ENOTBOT);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_open_dev: Need to change tape density for writing, but not at BOT");
    EXPECT_EQ(d->density_is_set, 0);
    // At the beginning it goes through.
    ASSERT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(kro_setdev(d), 0) << kro_get_error(nullptr);
    EXPECT_EQ(d->density_is_set, 1);
}

TEST_F(StatusTest, HardwareDensityOfTheOpenDevice) {
    kro_descriptor d = open_drive();
    ASSERT_EQ(kro_rewind(d), 0);
    ASSERT_EQ(kro_set_hwdens(d, 0x24), 0);
    kro_close_dev(d);
    EXPECT_EQ(kro_set_hwdens(d, 0x24), 0);
    EXPECT_EQ(kro_get_hwdens(d, nullptr), 0x24);
}

} // namespace
