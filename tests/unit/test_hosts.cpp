// Drives on hosts like real servers: disks found before the tapes (so the
// generic SCSI node numbers differ from the tape numbers), persistent
// names, a device tree that cannot be read, no generic SCSI driver, and a
// second process reaching for a drive another one holds.
#include <gtest/gtest.h>

#include <scsi/sg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kro.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::Descriptor;

class HostTest : public kro::testing::VDriveTest {
  protected:
    kro::vdrive::CreateOptions options() const override {
        kro::vdrive::CreateOptions o;
        o.persona = "lto9";
        o.capacity_mb = 64;
        return o;
    }
    void layout(int disks, bool sysfs = true, bool sg = true) {
        ASSERT_EQ(kro::vdrive::write_host_layout(dir(), {disks, sysfs, sg}), "");
    }
    // Every command disk m was sent, one line of hex each.
    std::string disk_record(int m = 0) {
        std::ifstream in(kro::vdrive::disk_record_path(dir(), m));
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string product(kro_descriptor d) {
        kro_stat *s = kro_alloc_stat();
        std::string text = kro_get_stats(d, s) == 0 && s->value[KRO_PRODUCT_ID] != nullptr
                               ? s->value[KRO_PRODUCT_ID]
                               : "(none)";
        kro_free_stat(s);
        return text;
    }
    // Three blocks and a file mark written and read back, all through SCSI.
    void write_and_read_through_scsi(kro_descriptor d) {
        ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        ASSERT_EQ(kro_all_scsi(d), 0) << kro_get_error(nullptr);
        for (int k = 0; k < 3; ++k) {
            const auto b = kro::testing::block(4096, k);
            ASSERT_EQ(kro_write(d, b.data(), 4096), 4096) << kro_get_error(nullptr);
        }
        ASSERT_EQ(kro_writefm(d), 0) << kro_get_error(nullptr);
        ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        for (int k = 0; k < 3; ++k) {
            std::vector<char> b(8192);
            ASSERT_EQ(kro_read(d, b.data(), 8192), 4096) << kro_get_error(nullptr);
            b.resize(4096);
            EXPECT_EQ(b, kro::testing::block(4096, k));
        }
    }
};

// Whatever name leads to the drive, with one disk or two ahead of it: the
// drive's own generic node is used for identity, statistics and the whole
// SCSI route, and the disks are sent nothing.
TEST_F(HostTest, DisksFirstAndEveryNameOfTheDrive) {
    const std::string link = dir() + "/my-tape";
    ASSERT_EQ(symlink("/dev/tape/by-path/vdrive-scsi-0:0:2:0-nst", link.c_str()), 0);
    struct Case {
        const char *what;
        int disks;
        std::string name;
    };
    const Case cases[] = {
        {"tape node, one disk first", 1, "/dev/nst0"},
        {"tape node, two disks first", 2, "/dev/nst0"},
        {"persistent name by id", 2, "/dev/tape/by-id/scsi-IBM_ULT3580-TD9_VD000000-nst"},
        {"link to a name by path, relative", 2, "my-tape"},
        {"a name with dot-dot", 2, "/dev/tape/../nst0"},
    };
    ASSERT_EQ(chdir(dir().c_str()), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        layout(c.disks);
        Descriptor d(kro_open(c.name.c_str(), 0));
        ASSERT_TRUE(d) << kro_get_error(nullptr);
        EXPECT_STREQ(d->basename, "/dev/nst0");
        const std::string generic = "/dev/sg" + std::to_string(c.disks);
        EXPECT_STREQ(kro_get_scsi_devname(d.get()), generic.c_str());
        std::vector<std::string> listed;
        for (char **p = kro_list_all(d.get()); *p != nullptr; ++p)
            listed.push_back(*p);
        EXPECT_EQ(listed, (std::vector<std::string>{"/dev/nst0", generic, "/dev/st0"}));
        EXPECT_EQ(product(d.get()), "ULT3580-TD9");
        write_and_read_through_scsi(d.get());
        for (int m = 0; m < c.disks; ++m)
            EXPECT_EQ(disk_record(m), "") << "disk " << m;
    }
    ASSERT_EQ(chdir("/"), 0);
}

// The disk itself answers as a disk and notes what it was sent.
TEST_F(HostTest, TheDiskAnswersAsADiskAndRecordsItsCommands) {
    layout(1);
    const int fd = open_node("/dev/sg0", O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {};
    sg_io_hdr h{};
    h.interface_id = 'S';
    h.cmdp = cdb;
    h.cmd_len = sizeof cdb;
    h.dxferp = data;
    h.dxfer_len = sizeof data;
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    ASSERT_EQ(kro::device::ioctl(fd, SG_IO, &h), 0);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(data[0], 0); // a direct-access device
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data) + 16, 12), "VIRTUAL-DISK");
    close_node(fd);
    EXPECT_EQ(disk_record(), "12 00 00 00 24 00\n");
}

// Where no generic node can be found for sure, nothing is sent through
// SCSI: the operation fails with KRO_ENODEV naming the tape node, and the
// disk is sent nothing. The table's node is used only once the kernel
// confirms it is the tape's.
TEST_F(HostTest, NoGuessingTheGenericNode) {
    struct Case {
        const char *what;
        int disks;
        bool sysfs;
        bool sg;
        int code; // of the SCSI route
        const char *message;
    };
    const Case cases[] = {
        {"no device tree, the table's node is the tape's", 0, false, true, KRO_SUCCESS, ""},
        {"no device tree, the table's node is a disk", 1, false, true, KRO_ENODEV,
         "/dev/sg0 is not the generic SCSI node of the tape drive /dev/nst0"},
        {"no generic SCSI driver", 0, true, false, KRO_ENODEV,
         "the kernel names no generic SCSI node for the tape drive /dev/nst0"},
        {"no generic SCSI driver, no device tree", 1, false, false, KRO_ENOENT, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_drive();
        layout(c.disks, c.sysfs, c.sg);
        Descriptor d(kro_open("/dev/nst0", 0));
        ASSERT_TRUE(d) << kro_get_error(nullptr);
        ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
        ASSERT_EQ(kro_all_scsi(d.get()), 0);
        const auto b = kro::testing::block(512);
        const int r = kro_write(d.get(), b.data(), 512);
        EXPECT_EQ(kro_errno, c.code) << kro_get_error(nullptr);
        EXPECT_EQ(r, c.code == KRO_SUCCESS ? 512 : -1);
        EXPECT_NE(std::string(kro_get_error(nullptr)).find(c.message), std::string::npos)
            << kro_get_error(nullptr);
        if (c.disks > 0) {
            EXPECT_EQ(disk_record(), "");
        }
    }
}

// A name that leads nowhere fails at the open, with the caller's name.
TEST_F(HostTest, ALinkToNothingIsNoDrive) {
    const std::string link = dir() + "/gone";
    ASSERT_EQ(symlink("/dev/nst7", link.c_str()), 0);
    for (const std::string &name : {link, std::string("/dev/tape/by-id/scsi-NOBODY-nst")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kro_open(name.c_str(), 1), nullptr);
        EXPECT_EQ(kro_errno, KRO_ENOENT);
        EXPECT_EQ(std::string(kro_get_error(nullptr)),
                  "kro_open: there is no device file " + name + "\n");
    }
}

// One holder on every route: while one process holds the drive, by its
// tape node or through the generic node, another process's commands on
// the SCSI route are refused as busy, as the tape route is; none of them
// reaches the tape (which keeps what the holder wrote where it wrote it).
TEST_F(HostTest, ASecondProcessIsRefusedOnEveryRoute) {
    layout(1);
    for (bool holder_through_scsi : {false, true}) {
        SCOPED_TRACE(holder_through_scsi ? "holder on the SCSI route" : "holder on the tape route");
        fresh_drive();
        layout(1);
        Descriptor d(kro_open("/dev/nst0", 0));
        ASSERT_TRUE(d) << kro_get_error(nullptr);
        ASSERT_EQ(kro_rewind(d.get()), 0);
        if (holder_through_scsi) {
            ASSERT_EQ(kro_all_scsi(d.get()), 0);
        }
        const auto b = kro::testing::block(1024);
        ASSERT_EQ(kro_write(d.get(), b.data(), 1024), 1024) << kro_get_error(nullptr);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kro_descriptor other = kro_open("/dev/nst0", 0);
            if (other == nullptr || kro_all_scsi(other) != 0)
                _exit(100);
            const int r = kro_rewind(other);
            _exit(r == 0 ? 0 : kro_errno);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), KRO_EBUSY);
        ASSERT_EQ(kro_writefm(d.get()), 0) << kro_get_error(nullptr);
        d.reset();
        EXPECT_EQ(tape(), "B1024 FM FM FM"); // the closing marks after the first
        EXPECT_EQ(disk_record(), "");
    }
}

} // namespace
