// The device door's measuring seam: an installed hook hears of every call,
// kernel-bound or virtual, and hears nothing once removed.
#include <string>
#include <vector>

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

} // namespace
