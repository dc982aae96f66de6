// Logical open and close, the device files of a descriptor, the SCSI
// command path, and the faults met when a device file is opened.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "device/device.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::VDriveTest;

class OpenTest : public VDriveTest {};

TEST_F(OpenTest, LogicalOpenBuildsTheRowsOfTheEntry) {
    // The rewinding name /dev/st3 is turned into the non-rewinding /dev/nst3, which becomes both
    // the basename and row 0. The pass-through /dev/sg3 is row 1 and the rewinding name comes last
    // at row 13, so row 14's null name ends the list.
    kro_descriptor d = kro_open_logical("/dev/st3", kro_get_os(), "DLT7", 1);
    ASSERT_NE(d, nullptr) << kro_get_error(nullptr);
    EXPECT_STREQ(d->basename, "/dev/nst3");
    EXPECT_STREQ(d->prod_id, "DLT7");
    EXPECT_STREQ(d->devinfo[0].device_name, "/dev/nst3");
    EXPECT_STREQ(d->devinfo[1].device_name, "/dev/sg3");
    EXPECT_EQ(d->devinfo[1].passthru, 1);
    EXPECT_EQ(d->devinfo[5].hwdens, 26);
    EXPECT_STREQ(d->devinfo[13].device_name, "/dev/st3");
    EXPECT_EQ(d->devinfo[14].device_name, nullptr);
    EXPECT_EQ(d->readonly, 1);
    // A value of -1 in which_is_open and in scsi_descriptor means no device file is open, because
    // a logical open only builds the entry.
    EXPECT_EQ(d->which_is_open, -1);
    EXPECT_EQ(d->which_is_default, 0);
    EXPECT_EQ(d->current_blocksize, -1);
    EXPECT_EQ(d->scsi_descriptor, -1);
    EXPECT_EQ(d->last_pos, -1);
    EXPECT_EQ(d->current_valid, 0);
    EXPECT_EQ(d->scsi_ops, 0x800);
    EXPECT_EQ(d->flags, 0x2c0);
    EXPECT_STREQ(d->controller, "SCSI");
    EXPECT_STREQ(kro_get_scsi_devname(d), "/dev/sg3");
    EXPECT_EQ(kro_close(d), 0);
}

TEST_F(OpenTest, AnyNonZeroReadOnlyRequestIsReadOnly) {
    // The values 2, 256 and -1 show that any non-zero request makes the descriptor read-only, not
    // just 1. Each write is refused with KRO_EROFS before it reaches the drive, so the tape stays
    // empty.
    for (int rdonly : {1, 2, 256, -1}) {
        kro_descriptor d = open_drive("", rdonly);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(kro_get_readonly(d), 1) << rdonly;
        char b[8] = {};
        EXPECT_EQ(kro_write(d, b, sizeof b), -1) << rdonly;
        EXPECT_EQ(kro_errno, KRO_EROFS) << rdonly;
    }
    EXPECT_EQ(tape(), "");
}

// A name the kernel does not give its nodes (junk after the drive number,
// a number that wraps round to 0, doubled letters, leading zeros) is no
// drive's name: neither open takes it for drive 0, and the message says so.
TEST_F(OpenTest, NamesTheKernelDoesNotGiveAreRefused) {
    for (const char *name : {"/dev/nst0x", "/dev/st0.bak", "/dev/nst0-", "/dev/nst4294967296",
                             "/dev/nnst0", "/dev/nst00", "/dev/nst+0"}) {
        // Both opens are checked, since each must reject the name on its own. kro_open's message
        // must start with its own name, which rfind at position 0 tests.
        EXPECT_EQ(kro_open_logical(name, kro_get_os(), "", 0), nullptr) << name;
        EXPECT_EQ(kro_errno, KRO_ENOTSUPPORTED) << name;
        EXPECT_NE(std::string(kro_get_error(nullptr)).find("is not the name of a device file"),
                  std::string::npos)
            << kro_get_error(nullptr);
        EXPECT_EQ(kro_open(name, 0), nullptr) << name;
        EXPECT_EQ(kro_errno, KRO_ENOTSUPPORTED) << name;
        EXPECT_EQ(std::string(kro_get_error(nullptr)).rfind("kro_open: ", 0), 0u);
    }
}

TEST_F(OpenTest, AliasesAreResolvedForTheProductId) {
    // The id passed to open_drive is an alias, and the descriptor stores the product id it
    // resolves to.
    kro_descriptor d = open_drive("AIT-2");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->prod_id, "SDX-500C");
}

TEST_F(OpenTest, LogicalOpenRefusals) {
    // Six hundred characters after /dev/ leave no basename to derive. That refusal is
    // KRO_ENOTSUPPORTED, unlike the null-argument cases, which are KRO_EFAULT.
    const std::string long_name = "/dev/" + std::string(600, 'x');
    struct Case {
        const char *name;
        const char *os;
        const char *id;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {nullptr, "Linux", "", KRO_EFAULT, "kro_open_logical called with NULL base name\n"},
        {"/dev/nst0", nullptr, "", KRO_EFAULT,
         "kro_open_logical called with NULL operating system name\n"},
        {"/dev/nst0", "Linux", nullptr, KRO_EFAULT,
         "kro_open_logical called with NULL drive id prefix\n"},
        {long_name.c_str(), "Linux", "", KRO_ENOTSUPPORTED,
         "kro_open_logical: unable to determine drive basename.\n"},
    };
    for (const Case &c : cases) {
        // Each case has exactly one bad argument, and each message names it and ends in a newline.
        EXPECT_EQ(kro_open_logical(c.name, c.os, c.id, 0), nullptr);
        EXPECT_EQ(kro_errno, c.code);
        EXPECT_STREQ(kro_get_error(nullptr), c.message);
    }
}

TEST_F(OpenTest, OpenAndCloseWithoutOperationsLeavesTheDriveAlone) {
    // state() is the virtual drive's own view, taken before the open, so the comparison shows that
    // neither the open nor the close moved the head or changed the block size.
    const auto before = state();
    kro_descriptor d = open_drive();
    ASSERT_NE(d, nullptr);
    forget(d);
    EXPECT_EQ(kro_close(d), 0);
    const auto after = state();
    EXPECT_EQ(tape(), "");
    EXPECT_EQ(after.st.file, before.st.file);
    EXPECT_EQ(after.st.block, before.st.block);
    EXPECT_EQ(after.block_size, before.block_size);
}

TEST_F(OpenTest, DeviceOpenTwiceGivesTheDescriptorThenZero) {
    kro_descriptor d = open_drive();
    // The first device open returns a positive file descriptor, stores it on the descriptor and
    // marks row 0 open. A second call while the device is open returns 0 instead of opening again.
    const int fd = kro_open_dev(d);
    EXPECT_GT(fd, 0);
    EXPECT_EQ(d->file_descriptor, fd);
    EXPECT_EQ(d->which_is_open, 0);
    EXPECT_EQ(kro_open_dev(d), 0);
    // Closing resets both which_is_open and file_descriptor to -1, the same values a logical open
    // starts with.
    EXPECT_EQ(kro_close_dev(d), 0);
    EXPECT_EQ(d->which_is_open, -1);
    EXPECT_EQ(d->file_descriptor, -1);
}

TEST_F(OpenTest, MissingDeviceNode) {
    kro_descriptor d = kro_open_logical("/dev/nst5", kro_get_os(), "", 0);
    ASSERT_NE(d, nullptr);
    char buf[64];
    // The device file is opened only when the first operation needs it, so the missing node
    // surfaces at this read rather than at the logical open.
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_ENOENT);
    EXPECT_EQ(std::strncmp(kro_get_error(nullptr),
                           "kro_open_dev: doing an open() system call on /dev/nst5", 53),
              0)
        << kro_get_error(nullptr);
    EXPECT_EQ(d->which_is_open, -1);
    EXPECT_EQ(kro_close(d), 0);
}

TEST_F(OpenTest, DriveBusyInAnotherProcess) {
    // A child holds the tape device open until told to let go.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // The two pipes order the processes. The child reports through ready whether its open worked
    // before the parent tries the drive, then blocks on release so the device stays held until the
    // parent has checked the busy case.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = kro::device::open("/dev/nst0", O_RDONLY | O_NONBLOCK);
        const char ok = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(release[0], &c, 1);
        // _exit ends the child without running the exit handlers or flushing the streams it
        // inherited from the test process.
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    kro_descriptor d = open_drive();
    char buf[64];
    // The read's device open meets the child's hold and fails with KRO_EBUSY, leaving no device
    // open. kro_status then reports exactly KRO_BUSY.
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_EBUSY);
    EXPECT_EQ(d->which_is_open, -1);
    EXPECT_EQ(kro_status(d, 0), KRO_BUSY);

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    // Waiting for the child ensures its hold on the device is released before the status below
    // expects the drive online.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    EXPECT_EQ(kro_status(d, 0) & KRO_ONLINE, KRO_ONLINE);
}

TEST_F(OpenTest, WriteProtectionIsFoundAtTheFirstDeviceOpen) {
    set("protect=1");
    kro_descriptor rw = open_drive();
    ASSERT_NE(rw, nullptr); // the logical open touches nothing
    const auto b = kro::testing::block(100);
    // Protection is found only when this write opens the device read/write, and the failed open
    // leaves no device open.
    EXPECT_EQ(kro_write(rw, b.data(), 100), -1);
    EXPECT_EQ(kro_errno, KRO_EROFS);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_open_dev: called with a read/write kro_descriptor and a write protected "
                 "tape.");
    EXPECT_EQ(rw->which_is_open, -1);
    forget(rw);
    kro_close(rw);

    // A read-only descriptor opens the same tape and may read it.
    kro_descriptor ro = open_drive("", 1);
    char buf[64];
    // The read-only descriptor's rewind opens the protected tape without complaint. Its write is
    // refused by the descriptor's own read-only flag, so the message comes from kro_write, not
    // from kro_open_dev.
    EXPECT_EQ(kro_rewind(ro), 0) << kro_get_error(nullptr);
    EXPECT_EQ(kro_write(ro, b.data(), 100), -1);
    EXPECT_EQ(kro_errno, KRO_EROFS);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_write: called on read only kro descriptor");
    EXPECT_EQ(kro_read(ro, buf, sizeof buf), -1); // blank tape
    EXPECT_EQ(kro_errno, KRO_EBLANK);
}

TEST_F(OpenTest, ScsiCommandReceivesIntoAZeroedBuffer) {
    kro_descriptor d = open_drive();
    // Byte 4 of this INQUIRY CDB is the allocation length, 255, the size of the buffer.
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 0xff, 0};
    unsigned char data[255];
    // Filling the buffer with 0xee lets any byte the command leaves untouched stand out against
    // the zeros expected.
    std::memset(data, 0xee, sizeof data);
    // The result is what the drive sent (its additional length and the
    // five bytes before it), not the room offered; the rest reads as zero.
    const int n = kro_do_scsi_command(d, "Inquiry", inquiry, 6, data, sizeof data, 5, 0);
    ASSERT_GT(n, 0) << kro_get_error(nullptr);
    EXPECT_EQ(data[0] & 0x1f, 1); // sequential-access device
    // For example, an additional length of 31 gives 36 bytes, and bytes 36 to 254 must then read
    // as zero.
    const int sent = data[4] + 5;
    EXPECT_EQ(n, sent);
    ASSERT_LT(sent, 255);
    for (int i = sent; i < 255; ++i)
        ASSERT_EQ(data[i], 0) << i;
    EXPECT_GE(d->scsi_descriptor, 0);
    EXPECT_EQ(d->which_is_open, -1); // the tape device is closed meanwhile

    // A command refused before it reaches the drive leaves nothing behind
    // in the buffer either: one data byte more than any transfer carries.
    std::vector<unsigned char> large(0x1000000, 0xee);
    // The buffer is 0x1000000 bytes, one more than 0xffffff, the largest count the three length
    // bytes of this READ(6) CDB can state.
    unsigned char read6[6] = {0x08, 0, 0xff, 0xff, 0xff, 0};
    EXPECT_EQ(kro_do_scsi_command(d, "read", read6, 6, large.data(),
                                  static_cast<int>(large.size()), 60, 0),
              -1);
    EXPECT_EQ(kro_errno, KRO_EBLKSIZE);
    // Every byte being zero shows the buffer was cleared even though the command was refused with
    // KRO_EBLKSIZE.
    EXPECT_EQ(std::count(large.begin(), large.end(), 0), static_cast<long>(large.size()));

    // Opening the tape device closes the pass-through device.
    EXPECT_GT(kro_open_dev(d), 0);
    EXPECT_EQ(d->scsi_descriptor, -1);
}

TEST_F(OpenTest, ScsiCommandRefusals) {
    kro_descriptor d = open_drive();
    unsigned char cdb[6] = {0x00, 0, 0, 0, 0, 0};
    struct Case {
        kro_descriptor d;
        const char *op;
        unsigned char *cdb;
        const char *missing;
    };
    for (const Case &c :
         {Case{nullptr, "x", cdb, "kro_descriptor"}, Case{d, nullptr, cdb, "Operation Name"},
          Case{d, "x", nullptr, "SCSI CDB"}}) {
        // Each case has one null argument among the descriptor, the operation name and the CDB,
        // and the message names that argument.
        EXPECT_EQ(kro_do_scsi_command(c.d, c.op, c.cdb, 6, nullptr, 0, 5, 0), -1);
        EXPECT_EQ(kro_errno, KRO_EFAULT);
        EXPECT_EQ(std::string(kro_get_error(nullptr)),
                  std::string("kro_do_scsi_command called with NULL ") + c.missing + "\n");
    }

    // Without a pass-through row the open fails as for a missing device.
    for (int i = 0; d->devinfo[i].device_name != nullptr; ++i)
        d->devinfo[i].passthru = 0;
    // With no row marked passthru there is no pass-through name, so the failure comes from
    // kro_scsi_open rather than from the command itself.
    EXPECT_EQ(kro_get_scsi_devname(d), nullptr);
    EXPECT_LT(kro_do_scsi_command(d, "Test Unit Ready", cdb, 6, nullptr, 0, 5, 0), 0);
    EXPECT_EQ(kro_errno, KRO_ENOENT);
    EXPECT_EQ(std::strncmp(kro_get_error(nullptr), "kro_scsi_open: doing a SCSI open on", 35), 0)
        << kro_get_error(nullptr);
}

TEST_F(OpenTest, SharedPassThroughHandleIsNotClosedTwice) {
    kro_descriptor d = open_drive();
    const int fd = kro_open_dev(d);
    ASSERT_GT(fd, 0);
    // This makes the pass-through and tape descriptors share one fd. The test expects
    // kro_close_scsi_dev to reset scsi_descriptor to -1 while the shared fd stays open, as the
    // status call through the tape device then shows.
    d->scsi_descriptor = fd;
    EXPECT_EQ(kro_close_scsi_dev(d), 0);
    EXPECT_EQ(d->scsi_descriptor, -1);
    EXPECT_EQ(kro_status(d, 0) & KRO_ONLINE, KRO_ONLINE); // the tape fd still worked
}

} // namespace
