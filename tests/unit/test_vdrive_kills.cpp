// Kills in the middle of every kind of change of a virtual drive: a
// partition format, an erase, data and file marks written over an earlier
// recording and at its end, an unload and a load, settings. Whatever the
// point of the kill, the drive opens afterwards and shows either what it
// held before the change or what the change made of it.
//
// A change runs in a child process that dies at its k-th kill point (the
// places where the drive's files or records have just been changed), for
// every k until the change completes; then at random moments as well, for
// the points between.
#include "vdrive_fixture.h"

#include "vdrive/drive.h"
#include "vdrive/vdrive.h"

#include "kro.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/wait.h>

namespace {

namespace vd = kro::vdrive;
namespace fs = std::filesystem;

// The k-th kill point of this process ends it.
int kill_at = 0;
void count_down() {
    if (kill_at > 0 && --kill_at == 0)
        ::raise(SIGKILL);
}

struct Change {
    const char *name;
    const char *persona;
    const char *tape; // in the notation, built on partition 0
    // Brings the drive to where the change starts (in the child, on the
    // open node); the change itself, one operation on the drive.
    std::function<void(int fd)> prepare;
    std::function<void(int fd)> change;
};

int mtop(int fd, int op, int count) {
    struct mtop m {};
    m.mt_op = static_cast<short>(op);
    m.mt_count = count;
    return kro::device::ioctl(fd, MTIOCTOP, &m);
}

void nothing(int) {}

// clang-format off
const Change kChanges[] = {
    {"format_of_two_partitions", "partition", "B100 B200 FM B300 FM",
     nothing,
     [](int fd) { mtop(fd, MTMKPART, 20); }},
    {"format_back_to_one_partition", "partition", "B100 FM",
     [](int fd) { mtop(fd, MTMKPART, 20); mtop(fd, MTSETPART, 1);
                  kro::device::write(fd, kro::testing::block(700).data(), 700); mtop(fd, MTWEOF, 1); },
     [](int fd) { mtop(fd, MTMKPART, 0); }},
    {"erase_from_the_middle", "generic", "B100 B200 FM B300 FM",
     [](int fd) { mtop(fd, MTREW, 1); mtop(fd, MTFSR, 1); },
     [](int fd) { mtop(fd, MTERASE, 1); }},
    {"block_written_over_the_recording", "generic", "B100 B200 FM B300 FM",
     [](int fd) { mtop(fd, MTREW, 1); mtop(fd, MTFSR, 1); },
     [](int fd) { kro::device::write(fd, kro::testing::block(5000, 9).data(), 5000); }},
    {"block_written_at_the_end", "generic", "B100 B200 FM",
     nothing,
     [](int fd) { kro::device::write(fd, kro::testing::block(5000, 9).data(), 5000); }},
    {"file_marks_written_over_the_recording", "generic", "B100 B200 FM B300 FM",
     [](int fd) { mtop(fd, MTREW, 1); mtop(fd, MTFSR, 1); },
     [](int fd) { mtop(fd, MTWEOF, 3); }},
    {"file_mark_owed_at_close", "generic", "B100 B200 FM B300 FM",
     [](int fd) { mtop(fd, MTREW, 1); kro::device::write(fd, kro::testing::block(50).data(), 50); },
     [](int fd) { kro::device::close(fd); }},
    {"unload", "generic", "B100 FM B200",
     nothing,
     [](int fd) { mtop(fd, MTOFFL, 1); }},
    {"load", "partition", "B100 FM",
     [](int fd) { mtop(fd, MTMKPART, 20); mtop(fd, MTOFFL, 1); },
     [](int fd) { mtop(fd, MTLOAD, 1); }},
    {"settings", "generic", "B100 FM",
     nothing,
     [](int) { vd::apply_settings(std::getenv("KRO_VDRIVE"), 0,
                                  {"protect=1", "read-error=0,0", "early-warning=5000", "unload"}); }},
};
// clang-format on

void PrintTo(const Change &c, std::ostream *out) { *out << c.name; }

class Kills : public kro::testing::VDriveTest, public ::testing::WithParamInterface<Change> {
  protected:
    bool creates_drive_zero() const override { return false; }

    void SetUp() override {
        VDriveTest::SetUp();
        const Change &c = GetParam();
        ASSERT_EQ(vd::create_drive(dir(), 0, persona(c.persona, 100)), "");
        build(c.tape);
        fs::copy(dir() + "/drive0", pristine(), fs::copy_options::recursive);
    }

    std::string pristine() const { return dir() + "/pristine"; }

    void restore() {
        fs::remove_all(dir() + "/drive0");
        fs::copy(pristine(), dir() + "/drive0", fs::copy_options::recursive);
    }

    // What the drive shows, as kro_vdrive show gives it, after an open.
    std::string outcome() {
        std::string text;
        const std::string e = vd::describe_drive(dir(), 0, text);
        return e.empty() ? text : "the drive does not open: " + e;
    }

    // Runs the change in a child process on the pristine drive. The child
    // dies at its k-th kill point (never when k is 0), or `delay_us` after
    // the change starts (none when negative). Returns the outcomes before
    // and after, and whether the change completed.
    struct Run {
        std::string before, after;
        bool completed = false;
    };
    Run run(int k, int delay_us = -1) {
        restore();
        int ready[2], go[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const Change &c = GetParam();
            const int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
            c.prepare(fd);
            char x = 0;
            (void)!::write(ready[1], "r", 1);
            (void)!::read(go[0], &x, 1);
            kill_at = k;
            vd::set_kill_point_hook(count_down);
            c.change(fd);
            vd::set_kill_point_hook(nullptr);
            (void)!::write(ready[1], "d", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        ::close(go[0]);
        Run r;
        char got = 0;
        EXPECT_EQ(::read(ready[0], &got, 1), 1);
        r.before = outcome();
        (void)!::write(go[1], "g", 1);
        if (delay_us >= 0) {
            ::usleep(static_cast<useconds_t>(delay_us));
            ::kill(child, SIGKILL);
        }
        // 'd' when the change completed; nothing when the child died in it.
        r.completed = ::read(ready[0], &got, 1) == 1;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(go[1]);
        r.after = outcome();
        return r;
    }
};

TEST_P(Kills, LeaveTheDriveAsBeforeOrAfterTheChange) {
    const Run whole = run(0);
    ASSERT_TRUE(whole.completed);
    ASSERT_NE(whole.before, whole.after) << "the change changes nothing";
    ASSERT_EQ(whole.after.find("does not open"), std::string::npos) << whole.after;

    int points = 0;
    for (int k = 1; k < 500; ++k) {
        const Run r = run(k);
        if (r.completed)
            break;
        ++points;
        EXPECT_EQ(r.before, whole.before);
        EXPECT_TRUE(r.after == whole.before || r.after == whole.after)
            << "killed at point " << k << ":\n"
            << r.after << "\nbefore:\n"
            << whole.before << "\nafter:\n"
            << whole.after;
        if (HasFailure())
            return;
    }
    EXPECT_GT(points, 0);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment_us(0, 400);
    for (int round = 0; round < 10; ++round) {
        const Run r = run(0, moment_us(random));
        EXPECT_TRUE(r.after == whole.before || r.after == whole.after)
            << "seed " << seed << ", round " << round << ":\n"
            << r.after;
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, Kills, ::testing::ValuesIn(kChanges),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
