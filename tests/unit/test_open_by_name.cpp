// Opening a drive by device name: the drive is asked which model it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kro.h"
#include "vdrive_fixture.h"

using kro::testing::Descriptor;
using kro::testing::VDriveDirTest;

namespace {

class OpenByName : public VDriveDirTest {};

TEST_F(OpenByName, RewindingNameOpensTheNonRewindingBaseWithTheDrivesEntry) {
    struct Case {
        const char *persona;
        const char *prod_id;
        int64_t scsi_ops;
        const char **densities;
        int row0_hwdens;
        const char *row0_density;
        int max_blocksize; // the entry's, or where it says 32768, the drive's own
    };
    const Case cases[] = {
        {"lto1", "ULT3580-TD1", 0x400, Ultrium_density_trans, 0, "LTO-1", 0xFFFFFF},
        {"t9940b", "T9940B", 0x400, STK_density_trans, 68, "unknown", 0xFFFFFF},
        {"dlt7000", "DLT7000", 0x800, DLT_density_trans, 132, "35G 62500bpi 224trk", 0xFFFFFF},
        {"exb8505", "EXB-8505", 0x800, Exabyte_density_trans, 21, "8500", 245760},
        // No /dev/nst entry for these: the generic entry, with the drive's id.
        {"t10000c", "T10000C", 0x800, Generic_density_trans, 0, "low", 0xFFFFFF},
        {"ait2", "SDX-500C", 0x800, Generic_density_trans, 0, "low", 0xFFFFFF},
        // Today's drives: the medium's own density by default.
        {"lto9", "ULT3580-TD9", 0x400, LTO_density_trans, 0, "LTO-9", 1048576},
        {"lto7hh", "ULTRIUM-HH7", 0x400, LTO_density_trans, 0, "LTO-7", 1048576},
        {"lto5", "Ultrium 5-SCSI", 0x400, LTO_density_trans, 0, "LTO-5", 1048576},
    };
    int n = 0;
    for (const Case &c : cases) {
        create(c.persona, n);
        const std::string st = "/dev/st" + std::to_string(n);
        const std::string nst = "/dev/nst" + std::to_string(n);
        const std::string sg = "/dev/sg" + std::to_string(n);
        Descriptor d(kro_open(st.c_str(), 0));
        ASSERT_TRUE(d) << c.persona << ": " << kro_get_error(nullptr);
        EXPECT_STREQ(d->basename, nst.c_str());
        EXPECT_STREQ(d->prod_id, c.prod_id);
        EXPECT_EQ(d->scsi_ops, c.scsi_ops) << c.persona;
        EXPECT_EQ(d->densitytrans, c.densities) << c.persona;
        EXPECT_STREQ(d->devinfo[0].device_name, nst.c_str());
        EXPECT_EQ(d->devinfo[0].hwdens, c.row0_hwdens) << c.persona;
        EXPECT_STREQ(kro_density_to_name(d.get(), d->devinfo[0].density), c.row0_density);
        EXPECT_EQ(kro_get_max_blocksize(d.get()), c.max_blocksize) << c.persona;
        EXPECT_STREQ(d->devinfo[1].device_name, sg.c_str());
        EXPECT_EQ(d->devinfo[1].passthru, 1);
        EXPECT_EQ(d->which_is_open, -1); // identification leaves the drive closed
        EXPECT_EQ(kro_errno, KRO_SUCCESS);
        ++n;
    }
}

TEST_F(OpenByName, MissingNameFailsAtOnce) {
    // No drive 0 at all: the open says so, instead of a descriptor whose
    // first operation fails.
    EXPECT_EQ(kro_open("/dev/nst0", 1), nullptr);
    EXPECT_EQ(kro_errno, KRO_ENOENT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_open: there is no device file /dev/nst0\n");
    EXPECT_EQ(kro_get_driveid("/dev/nst0", kro_get_os()), nullptr);

    // A logical open touches no device; its statistics cannot be had, and
    // say so instead of succeeding with nothing in them.
    Descriptor d(kro_open_logical("/dev/nst0", kro_get_os(), "", 1));
    ASSERT_TRUE(d);
    kro::testing::Stats stats(kro_alloc_stat());
    EXPECT_EQ(kro_get_stats(d.get(), stats.get()), -1);
    EXPECT_EQ(kro_errno, KRO_ENOENT) << kro_get_error(nullptr);
}

TEST_F(OpenByName, UnansweringDriveOpensOnTheGenericEntry) {
    // The drive is there but answers every command BUSY.
    create("dlt7000");
    set("busy=1");
    Descriptor d(kro_open("/dev/nst0", 1));
    ASSERT_TRUE(d) << kro_get_error(nullptr);
    EXPECT_STREQ(d->prod_id, "unknown");
    EXPECT_STREQ(d->basename, "/dev/nst0");
    EXPECT_STREQ(d->devinfo[0].device_name, "/dev/nst0");
    EXPECT_STREQ(d->devinfo[1].device_name, "/dev/sg0");
    EXPECT_STREQ(d->devinfo[2].device_name, "/dev/st0");
    EXPECT_EQ(d->devinfo[3].device_name, nullptr);
    EXPECT_EQ(d->densitytrans, Generic_density_trans);
    EXPECT_EQ(d->readonly, 1);
    EXPECT_EQ(kro_get_driveid("/dev/nst0", kro_get_os()), nullptr);
}

TEST_F(OpenByName, DriveIdOfAnAnsweringDrive) {
    create("dlt7000");
    char *id = kro_get_driveid("/dev/nst0", kro_get_os());
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "DLT7000");
    std::free(id);
}

TEST_F(OpenByName, NullName) {
    EXPECT_EQ(kro_open(nullptr, 0), nullptr);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_open called with NULL base name\n");
}

} // namespace
