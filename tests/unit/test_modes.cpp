// Modes, densities and device names of a descriptor.
#include <sys/stat.h>

#include <cctype>

#include <string>
#include <vector>

#include "device/device.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::VDriveTest;

class ModesTest : public VDriveTest {
  protected:
    kro_descriptor dlt7() {
        kro_descriptor d = open_drive("DLT7");
        EXPECT_NE(d, nullptr);
        return d;
    }
};

TEST_F(ModesTest, DensityNames) {
    kro_descriptor d = dlt7();
    struct Case {
        int density;
        const char *name;
    };
    for (const Case &c : {Case{6, "35G 62500bpi 224trk"}, Case{19, "unknown"}, Case{9, "unknown"},
                          Case{-1, "unknown"}, Case{-7, "unknown"}})
        EXPECT_STREQ(kro_density_to_name(d, c.density), c.name) << c.density;

    struct Back {
        const char *name;
        int density;
        int code;
    };
    for (const Back &b : {Back{"SDLT3", 8, KRO_SUCCESS}, Back{"6", 0, KRO_SUCCESS},
                          Back{"", -1, KRO_SUCCESS}, Back{"LTO9", -1, KRO_ENODEV}}) {
        EXPECT_EQ(kro_name_to_density(d, b.name), b.density) << b.name;
        EXPECT_EQ(kro_errno, b.code) << b.name;
    }
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_name_to_density: name LTO9 is not appropriate for device /dev/nst0\n");
    EXPECT_EQ(kro_name_to_density(d, nullptr), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_name_to_density called with NULL density name\n");
}

TEST_F(ModesTest, DensityNamesOfTodaysDrivesRoundTrip) {
    // Every name comes back as its density, a name that begins another
    // included ("LTO-7" and "LTO-7 M8"), whatever the case it is typed in.
    for (const char *drivid : {"ULT3580-TD9", "03592E08"}) {
        kro_descriptor d = open_drive(drivid);
        ASSERT_NE(d, nullptr) << drivid;
        for (int density = -1; d->densitytrans[density + 1] != nullptr; ++density) {
            const std::string name = kro_density_to_name(d, density);
            EXPECT_EQ(kro_name_to_density(d, name.c_str()), density) << name;
            std::string lower = name;
            for (char &c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(kro_name_to_density(d, lower.c_str()), density) << lower;
        }
    }
    kro_descriptor lto = open_drive("ULT3580-TD8");
    ASSERT_NE(lto, nullptr);
    EXPECT_EQ(kro_name_to_density(lto, "LTO-7"), 6);
    EXPECT_EQ(kro_name_to_density(lto, "LTO-7 M8"), 7);
    EXPECT_EQ(kro_name_to_density(lto, "lto-7 m"), 6); // begins both: the first
    // A name chooses the drive's row recorded in that density.
    ASSERT_NE(kro_set_mode(lto, kro_name_to_density(lto, "LTO-7 M8"), 1, 0), nullptr);
    EXPECT_EQ(lto->devinfo[lto->which_is_default].hwdens, 0x5D);
}

TEST_F(ModesTest, ChoosingAMode) {
    kro_descriptor d = dlt7();
    ASSERT_NE(kro_set_mode(d, 5, 0, 0), nullptr);
    EXPECT_EQ(d->which_is_default, 5); // hardware density 26, the first of two rows
    EXPECT_EQ(d->density_is_set, 0);
    int density = -9, mode = -9, bs = -9;
    EXPECT_STREQ(kro_get_mode(d, &density, &mode, &bs), "/dev/nst0");
    EXPECT_EQ(density, 5);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(bs, 0);

    // Density 0 has only a read-only row and a rewinding one.
    EXPECT_EQ(kro_set_mode(d, 0, 0, 0), nullptr);
    EXPECT_EQ(kro_errno, KRO_ENODEV);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_set_mode: mode uncompressed(0) density 6667bpi(0) blocksize 0 is not "
                 "avaliable on device /dev/nst0");
    EXPECT_EQ(d->which_is_default, 5);
    // No fixed-block rows on Linux.
    EXPECT_EQ(kro_set_mode(d, 6, 0, 1024), nullptr);
    EXPECT_EQ(kro_avail_mode(d, 6, 1, 0), d->devinfo[2].device_name);
    EXPECT_EQ(kro_avail_mode(d, 6, 7, 0), nullptr);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_avail_mode: mode unknown(7) density 35G 62500bpi 224trk(6) variable block "
                 "is not avaliable on device /dev/nst0");
}

TEST_F(ModesTest, MaximumBlockSize) {
    // The DLT7000 entry's rows say 32768; the virtual drive reports
    // 16 MiB - 1 through READ BLOCK LIMITS, and that is the answer.
    kro_descriptor d = dlt7();
    EXPECT_EQ(kro_get_max_blocksize(d), 0xFFFFFF);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    d->default_blocksize = 1000;
    EXPECT_EQ(kro_get_max_blocksize(d), 0xFFFFFF - 0xFFFFFF % 1000);
    // A drive that does not answer keeps the row's limit, and the question
    // leaves no failure behind.
    d->default_blocksize = 0;
    set("busy=1");
    EXPECT_EQ(kro_get_max_blocksize(d), 32768);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    set("busy=0");
    // Rows that name a larger limit keep it.
    kro_descriptor lto = open_drive("ULT3580-TD9");
    ASSERT_NE(lto, nullptr);
    EXPECT_EQ(kro_get_max_blocksize(lto), 1048576);
}

TEST_F(ModesTest, DeviceFiles) {
    kro_descriptor d = dlt7();
    char **list = kro_list_all(d);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (char **p = list; *p != nullptr; ++p)
        names.emplace_back(*p);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/nst0", "/dev/sg0", "/dev/st0"}));
    EXPECT_STREQ(kro_get_basename(d), "/dev/nst0");
}

TEST_F(ModesTest, ChangingTheDeviceFilesModes) {
    kro_descriptor d = open_drive();
    EXPECT_EQ(kro_chall(d, static_cast<int>(getuid()), static_cast<int>(getgid()), 0640), 0)
        << kro_get_error(nullptr);
    struct stat st;
    ASSERT_EQ(kro::device::stat("/dev/nst0", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Drives without device files are skipped.
    kro_descriptor absent = kro_open_logical("/dev/nst9", kro_get_os(), "", 0);
    EXPECT_EQ(kro_chall(absent, 0, 0, 0600), 0);
    kro_close(absent);
}

TEST_F(ModesTest, ChoosingADeviceFileByName) {
    kro_descriptor d = open_drive(); // the generic entry: three rows
    EXPECT_EQ(kro_set_mode_dev(d, "/dev/st0", 0), 0);
    EXPECT_EQ(d->which_is_default, 2);
    EXPECT_EQ(d->default_blocksize, 0);
    int density = -9, mode = -9, bs = -9, rewind = -9;
    EXPECT_EQ(kro_get_mode_dev(d, "/dev/st0", &density, &mode, &bs, &rewind), 0);
    EXPECT_EQ(rewind, KRO_DEV_REWIND);

    EXPECT_EQ(kro_set_mode_dev(d, "/dev/nst7", 0), -1);
    EXPECT_EQ(kro_errno, KRO_ENODEV);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_set_mode_dev: device name /dev/nst7 was not found in the kro tables for "
                 "basename /dev/nst0 and the force bit was not set.");
    EXPECT_EQ(kro_get_mode_dev(d, "/dev/nst7", &density, &mode, &bs, &rewind), -1);
    EXPECT_EQ(kro_errno, KRO_ENODEV);

    EXPECT_EQ(kro_set_mode_dev(d, "/dev/nst7", 1), 0);
    EXPECT_EQ(d->which_is_default, 3);
    EXPECT_STREQ(d->devinfo[3].device_name, "/dev/nst7");
    EXPECT_EQ(d->devinfo[3].density, -1);
    EXPECT_EQ(d->devinfo[3].mode, -1);
    EXPECT_EQ(d->devinfo[3].fixed, -1);
    EXPECT_EQ(d->devinfo[4].device_name, nullptr);
    EXPECT_EQ(d->default_blocksize, -1);
    // Chosen again by name, the added row is still a fixed-block one.
    ASSERT_EQ(kro_set_mode_dev(d, "/dev/nst0", 0), 0);
    EXPECT_EQ(d->default_blocksize, 0);
    ASSERT_EQ(kro_set_mode_dev(d, "/dev/nst7", 0), 0);
    EXPECT_EQ(d->default_blocksize, -1);
    EXPECT_STREQ(kro_get_mode(d, &density, &mode, &bs), "/dev/nst7");
    EXPECT_EQ(bs, -1);

    for (int i = 4; i < KRO_MAX_DEVS - 1; ++i)
        ASSERT_EQ(kro_set_mode_dev(d, ("/dev/extra" + std::to_string(i)).c_str(), 1), 0);
    EXPECT_EQ(kro_set_mode_dev(d, "/dev/one-too-many", 1), -1);
    EXPECT_EQ(kro_errno, KRO_ENOMEM);
    EXPECT_EQ(d->devinfo[KRO_MAX_DEVS - 1].device_name, nullptr);
}

TEST_F(ModesTest, SwitchingRowsAfterAWriteOwesTheMarksToTheOpenFile) {
    kro_descriptor d = open_drive();
    d->flags &= ~KRO_FLAG_VERIFY_EOFS; // the file mark is counted as the driver reports it
    ASSERT_EQ(kro_rewind(d), 0);
    const auto b = kro::testing::block(50);
    ASSERT_EQ(kro_write(d, b.data(), 50), 50);
    // Another name of the same drive: the open file is closed first, with
    // the double file mark it owes.
    ASSERT_EQ(kro_set_mode_dev(d, "/dev/st0", 0), 0);
    char buf[64];
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 0) << kro_get_error(nullptr);
    EXPECT_EQ(tape(), "B50 FM FM");
}

TEST_F(ModesTest, DataDirection) {
    kro_descriptor d = open_drive();
    EXPECT_EQ(kro_set_data_direction(d, KRO_DIR_WRITING), 0);
    EXPECT_EQ(kro_get_data_direction(d), KRO_DIR_WRITING);
    EXPECT_EQ(kro_set_data_direction(d, 2), -1);
    EXPECT_EQ(kro_errno, KRO_ENXIO);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_set_data_direction: an invalid value of 2 was given for the data direction.");
    EXPECT_EQ(kro_get_data_direction(nullptr), 0);
}

} // namespace
