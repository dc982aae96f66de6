// The device door: its measuring seam (an installed hook hears of every
// call, kernel-bound or virtual, and hears nothing once removed), and its
// backends, chosen once per file when it is opened.
#include <string>
#include <vector>

#include "device/dummy.h"
#include "vdrive_fixture.h"

namespace {

using kro::device::Call;

std::vector<Call> g_calls;

void record(Call call) { g_calls.push_back(call); }

class DeviceHook : public kro::testing::VDriveTest {
  protected:
    void TearDown() override {
        kro::device::set_hook(nullptr);
        VDriveTest::TearDown();
    }
};

TEST_F(DeviceHook, ReportsEveryCallUntilRemoved) {
    g_calls.clear();
    kro::device::set_hook(record);
    struct stat st {};
    const std::string plain = dir() + "/plain";
    const int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char b[16] = {};
    EXPECT_EQ(kro::device::write(fd, b, sizeof b), 16);
    EXPECT_EQ(mtop(fd, MTREW, 1), 0);
    EXPECT_EQ(kro::device::read(fd, b, sizeof b), 16);
    EXPECT_EQ(kro::device::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(kro::device::close(fd), 0);
    EXPECT_EQ(kro::device::stat("/dev/nst0", &st), 0);
    EXPECT_EQ(kro::device::chmod("/dev/nst0", 0600), 0);
    EXPECT_EQ(kro::device::chown("/dev/nst0", getuid(), getgid()), 0);
    EXPECT_EQ(kro::device::stat(plain.c_str(), &st), -1); // a kernel-bound call
    EXPECT_EQ(g_calls,
              (std::vector<Call>{Call::Open, Call::Write, Call::Ioctl, Call::Read, Call::Lseek,
                                 Call::Close, Call::Stat, Call::Chmod, Call::Chown, Call::Stat}));

    kro::device::set_hook(nullptr);
    EXPECT_EQ(kro::device::stat("/dev/nst0", &st), 0);
    EXPECT_EQ(g_calls.size(), 10u);
}

// A read that meets a file mark is settled by asking the drive what stands
// there (the file-mark verification of the drive's table entry): its sense
// key and its block position. Through the door that costs the read, st's
// status (which shows the end of data when st knows it), the switch from
// the tape device to the generic-SCSI node (the tape node looked at, and
// held open again beside the generic node), and four commands (readiness,
// sense, identification, position) of one SG_IO call each, on drives whose
// full statistics take from eight to fifteen commands.
TEST_F(DeviceHook, ReadMeetingAFileMarkCostsOnlyItsCheck) {
    std::vector<Call> expected = {Call::Read, Call::Ioctl, Call::Close, Call::Stat, Call::Open,
                                  Call::Open};
    expected.insert(expected.end(), 4, Call::Ioctl);
    for (const char *model : {"generic", "lto5", "t9940b", "exb8505", "dlt7000"}) {
        SCOPED_TRACE(model);
        create(model, 1);
        build("B100 FM B100", 1);
        kro_descriptor d = kro_open_logical("/dev/nst1", kro_get_os(), "", 0);
        ASSERT_NE(d, nullptr) << kro_get_error(nullptr);
        ASSERT_NE(d->flags & KRO_FLAG_VERIFY_EOFS, 0);
        ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        char b[200];
        ASSERT_EQ(kro_read(d, b, sizeof b), 100) << kro_get_error(nullptr);
        g_calls.clear();
        kro::device::set_hook(record);
        EXPECT_EQ(kro_read(d, b, sizeof b), 0) << kro_get_error(nullptr);
        kro::device::set_hook(nullptr);
        EXPECT_EQ(g_calls, expected);
        kro_close(d);
        ASSERT_EQ(kro::vdrive::remove_drive(dir(), 1), "");
    }
}

class DeviceBackends : public kro::testing::VDriveTest {
  protected:
    void TearDown() override {
        kro::device::set_test_backend(nullptr);
        VDriveTest::TearDown();
    }
};

// A file answers through the backend that opened it, whatever backend is
// installed later: the virtual drive's file and the dummy's keep theirs.
TEST_F(DeviceBackends, FileKeepsTheBackendOfItsOpen) {
    const int drive = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(drive, 0);
    kro::device::Dummy dummy;
    kro::device::set_test_backend(&dummy);
    const int fake = kro::device::open("/dev/nst0", O_RDWR);
    ASSERT_GE(fake, 0);
    kro::device::set_test_backend(nullptr);

    char b[16] = {1};
    EXPECT_EQ(kro::device::write(drive, b, sizeof b), 16);
    EXPECT_EQ(mtop(drive, MTREW, 1), 0);
    EXPECT_EQ(kro::device::read(fake, b, sizeof b), 16);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(kro::device::close(fake), 0);
    EXPECT_EQ(kro::device::close(drive), 0);
    EXPECT_EQ(tape(0), "B16 FM"); // the dummy's calls never reached the drive
    EXPECT_EQ(dummy.calls, (std::vector<Call>{Call::Open, Call::Read, Call::Close}));
}

// The dummy's failures come back as the system call's would.
TEST_F(DeviceBackends, DummyFailsLikeASystemCall) {
    kro::device::Dummy dummy;
    kro::device::set_test_backend(&dummy);
    const int fd = kro::device::open("/dev/nst7", O_RDWR);
    ASSERT_GE(fd, 0);
    dummy.fail_errno = EIO;
    char b[4];
    errno = 0;
    EXPECT_EQ(kro::device::read(fd, b, sizeof b), -1);
    EXPECT_EQ(errno, EIO);
    struct stat st {};
    EXPECT_EQ(kro::device::stat("/dev/nst7", &st), -1);
    EXPECT_EQ(kro::device::close(fd), -1);
}

} // namespace
