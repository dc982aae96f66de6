// The virtual drive on an unlucky host: a process that keeps the drive's
// lock, a copied drive directory, full and read-only file systems, files of
// another user, and broken drive directories. The drive answers as a drive
// does (busy, write-protected, failed), never hangs or crashes, and the
// library's messages name the host's part.
#include "vdrive_fixture.h"

#include "vdrive/drive.h"
#include "vdrive/state.h"

#include "kro.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using VdriveTest = kro::testing::VDriveTest;
using kro::testing::open_without_eof_checks;
namespace vd = kro::vdrive;

// The library's message after a failure, for checks of its words.
std::string message() { return kro_get_error(nullptr); }

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// How a child process ended: its exit status, or 128 + the signal that
// ended it, or -1 when it did not end within the deadline (it is killed).
int wait_for(pid_t child, int seconds) {
    int status = 0;
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::usleep(100'000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

// Runs fn in a child process: 0 when it passed its checks, 1 when one
// failed, 128 + signal when it crashed, -1 when it hung.
int in_child(const std::function<void()> &fn, int seconds = 20) {
    const pid_t child = ::fork();
    if (child == 0) {
        fn();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return wait_for(child, seconds);
}

constexpr int kSkipped = 77;

// Runs fn(dir) in a child process inside a private mount namespace, where
// `dir` is a fresh tmpfs of `kilobytes` holding drive 0 and named by
// KRO_VDRIVE: the full and read-only file systems these tests need, made by
// the test itself without privileges over the host's mounts (an ordinary
// user gets the mount namespace through a user namespace) and gone with the
// child. Where the system allows neither, the test is skipped.
int on_small_file_system(const std::string &dir, int kilobytes,
                         const std::function<void(const std::string &)> &fn) {
    return in_child([&] {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWNS) < 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) < 0)
                ::_exit(kSkipped);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        const std::string size = "size=" + std::to_string(kilobytes) + "k";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
            ::mount("kro-test", dir.c_str(), "tmpfs", 0, size.c_str()) < 0)
            ::_exit(kSkipped);
        ::setenv("KRO_VDRIVE", dir.c_str(), 1);
        ASSERT_EQ(vd::create_drive(dir, 0), "");
        fn(dir);
    });
}

// Fills the file system of `dir` to the last byte.
void fill(const std::string &dir) {
    std::ofstream out(dir + "/filler", std::ios::binary);
    const std::vector<char> chunk(4096, 'f');
    while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())))
        out.flush();
}

class Host : public VdriveTest {
  protected:
    void TearDown() override {
        vd::set_lock_wait(std::chrono::milliseconds(3000));
        VdriveTest::TearDown();
    }

    // A child that takes drive 0's lock, says so through the pipe and
    // stops, as a process stopped by a signal in the middle of an operation.
    pid_t stopped_holder() {
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            std::unique_ptr<vd::Drive> d = vd::Drive::open(dir(), 0);
            vd::Drive::Lock held = d->lock();
            (void)!::write(p[1], "y", 1);
            ::raise(SIGSTOP);
            for (;;)
                ::pause();
        }
        char ok = 0;
        EXPECT_EQ(::read(p[0], &ok, 1), 1);
        ::close(p[0]);
        ::close(p[1]);
        // Not before it has stopped: until then it is a live holder at work,
        // which others wait for.
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, WUNTRACED), child);
        EXPECT_TRUE(WIFSTOPPED(status));
        return child;
    }
};

// A stopped holder of the lock makes the drive busy for everybody else at
// once, as the tape driver answers a drive in use, instead of blocking them
// all for ever or making each call wait in turn. The lock wait is set far
// beyond the child's time: a call that waited for it would not come back.
TEST_F(Host, AStoppedLockHolderMakesTheDriveBusy) {
    vd::set_lock_wait(std::chrono::minutes(10));
    const pid_t holder = stopped_holder();
    const std::string who = "process " + std::to_string(holder);
    const int result = in_child([&] {
        std::string text;
        EXPECT_EQ(vd::describe_drive(dir(), 0, text),
                  "drive 0 in " + dir() + " is busy: " + who + " holds it");
        // What the record says is shown without the tape.
        EXPECT_TRUE(contains(text, "drive 0: KRO VDRIVE")) << text;
        EXPECT_TRUE(contains(text, "faults: none\n")) << text;
        EXPECT_FALSE(contains(text, "end of data")) << text;
        errno = 0;
        EXPECT_EQ(kro::device::open("/dev/sg0", O_RDWR), -1);
        EXPECT_EQ(errno, EBUSY);
        kro_descriptor d = open_without_eof_checks();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(kro_rewind(d), -1);
        EXPECT_EQ(kro_errno, KRO_EBUSY);
        EXPECT_TRUE(contains(message(), "is busy: " + who + " is stopped in the middle of an "
                                        "operation"))
            << message();
        kro_close(d);
        // The open by name asks the drive who it is before anything else.
        d = kro_open("/dev/nst0", 1);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(kro_rewind(d), -1);
        EXPECT_EQ(kro_errno, KRO_EBUSY);
        kro_close(d);
    });
    EXPECT_EQ(result, 0) << "-1: the busy drive was waited for";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    std::string text;
    EXPECT_EQ(vd::describe_drive(dir(), 0, text), "");
}

// A process stopped while it sets up the drive's lock record (the first
// open after the machine started) holds the state record's flock: the
// others find the drive busy within the lock wait, with the process named.
TEST_F(Host, AProcessStoppedSettingUpTheLockRecordIsNamed) {
    vd::set_lock_wait(std::chrono::milliseconds(200));
    ::unlink((dir() + "/drive0/state.lock").c_str()); // as after a restart
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t setter = ::fork();
    if (setter == 0) {
        const int fd = ::open((dir() + "/drive0/state").c_str(), O_RDWR);
        (void)::flock(fd, LOCK_EX);
        (void)!::write(p[1], "y", 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(p[0], &ok, 1), 1);
    ::close(p[0]);
    ::close(p[1]);
    const int result = in_child([&] {
        std::string text;
        EXPECT_EQ(vd::describe_drive(dir(), 0, text),
                  "drive 0 in " + dir() + " is busy: process " + std::to_string(setter) +
                      " holds it");
        EXPECT_EQ(kro::device::open("/dev/nst0", O_RDWR), -1);
        EXPECT_EQ(errno, EBUSY);
    });
    ::kill(setter, SIGKILL);
    ::waitpid(setter, nullptr, 0);
    EXPECT_EQ(result, 0) << "-1: the stopped process was waited for without end";
    std::string text;
    EXPECT_EQ(vd::describe_drive(dir(), 0, text), "");
}

// A process stopped at any moment of a stream of writes (by job control or
// a debugger: in the middle of an open, a write, a close) keeps nobody
// waiting longer than the lock wait: kro_vdrive's look at the drive and a
// second process's open of it answer within the bound, busy or not. The
// writer opens and closes the node around every block, so that the
// stops land in every step of an open as well as in the writes.
TEST_F(Host, AWriterStoppedAtRandomMomentsKeepsNobodyWaiting) {
    using namespace std::chrono;
    constexpr auto kWait = milliseconds(100);
    constexpr auto kBound = milliseconds(2000); // the lock wait, with room for a loaded machine
    constexpr int kRounds = 50;
    vd::set_lock_wait(kWait);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment_us(500, 30'000);

    // How long a child took, or -1 when it ran past the deadline (killed).
    auto timed = [](const std::function<void()> &fn) {
        const auto start = steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            fn();
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        return std::make_pair(child, start);
    };
    auto finish = [](std::pair<pid_t, steady_clock::time_point> run, int &status) {
        int raw = 0;
        for (;;) {
            if (::waitpid(run.first, &raw, WNOHANG) == run.first) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return duration_cast<milliseconds>(steady_clock::now() - run.second);
            }
            if (steady_clock::now() - run.second > seconds(10)) {
                ::kill(run.first, SIGKILL);
                ::waitpid(run.first, &raw, 0);
                status = -1;
                return milliseconds(-1);
            }
            ::usleep(2'000);
        }
    };

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t writer = ::fork();
        if (writer == 0) {
            const auto b = kro::testing::block(4096);
            for (int i = 0;; ++i) {
                const int fd = kro::device::open("/dev/nst0", O_RDWR);
                if (fd < 0)
                    continue;
                if (i % 32 == 0) {
                    struct mtop rewind {MTREW, 1};
                    kro::device::ioctl(fd, MTIOCTOP, &rewind);
                }
                (void)kro::device::write(fd, b.data(), b.size());
                kro::device::close(fd);
            }
        }
        ::usleep(static_cast<useconds_t>(moment_us(random)));
        ::kill(writer, SIGSTOP);
        int raw = 0;
        ::waitpid(writer, &raw, WUNTRACED);

        const auto show = timed([&] {
            std::string text;
            const std::string e = vd::describe_drive(dir(), 0, text);
            EXPECT_TRUE(e.empty() || contains(e, "is busy: process " + std::to_string(writer)) ||
                        contains(e, "is busy: another process"))
                << e;
            EXPECT_TRUE(contains(text, "drive 0: ")) << text;
        });
        const auto open = timed([] {
            kro_descriptor d = open_without_eof_checks();
            ASSERT_NE(d, nullptr);
            const int r = kro_open_dev(d);
            EXPECT_TRUE(r >= 0 || kro_errno == KRO_EBUSY) << kro_get_error(nullptr);
        });
        int show_status = 0, open_status = 0;
        const milliseconds show_took = finish(show, show_status);
        const milliseconds open_took = finish(open, open_status);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        EXPECT_EQ(show_status, 0) << "-1: kro_vdrive show waited for the stopped writer";
        EXPECT_EQ(open_status, 0) << "-1: the open waited for the stopped writer";
        EXPECT_LE(show_took.count(), kBound.count());
        EXPECT_LE(open_took.count(), kBound.count());
        if (HasFailure())
            break; // the children of later rounds would inherit the failure
    }
}

// A copy of the drive directory taken while the lock was held carries the
// held lock; nobody will release it, so the copy's lock is set up afresh.
TEST_F(Host, ACopyTakenDuringAnOperationOpens) {
    const std::string copy = dir() + "/copy";
    {
        std::unique_ptr<vd::Drive> d = vd::Drive::open(dir(), 0);
        ASSERT_NE(d, nullptr);
        vd::Drive::Lock held = d->lock();
        std::filesystem::create_directory(copy);
        std::filesystem::copy(dir() + "/drive0", copy + "/drive0",
                              std::filesystem::copy_options::recursive);
        // Another process opens the copy while this one still holds the
        // original's lock.
        const int result = in_child([&] {
            std::string text;
            EXPECT_EQ(vd::describe_drive(copy, 0, text), "");
        });
        EXPECT_EQ(result, 0) << "-1: the copy could not be opened";
    }
}

// A lock word whose recorded holder is no longer a live process (it left
// no robust-list record behind to release it) is taken over.
TEST_F(Host, ALockOfAHolderThatIsGoneIsTakenOver) {
    ASSERT_EQ(close_node(open_node("/dev/nst0")), 0); // sets the lock record up
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string path = dir() + "/drive0/state.lock";
    vd::SharedLock rec{};
    {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char *>(&rec), sizeof rec));
    }
    rec.holder_pid = gone;
    rec.holder_start = 1;
    reinterpret_cast<int *>(&rec.mutex)[0] = gone; // the lock word names its owner's thread
    {
        std::ofstream out(path, std::ios::binary | std::ios::in);
        ASSERT_TRUE(out.write(reinterpret_cast<const char *>(&rec), sizeof rec));
    }
    vd::set_lock_wait(std::chrono::milliseconds(200));
    const int result = in_child([&] {
        int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        char block[10] = {};
        EXPECT_EQ(kro::device::write(fd, block, sizeof block), 10);
        EXPECT_EQ(kro::device::close(fd), 0);
    });
    EXPECT_EQ(result, 0) << "-1: the lock of the gone holder was waited for without end";
    EXPECT_EQ(tape(), "B10 FM");
}

// The first open of a drive on a full file system sets up the lock record:
// it fails with the host's reason, naming the drive directory, where the
// record used to be grown without room behind it and the process died of
// SIGBUS.
TEST_F(Host, AFullFileSystemFailsTheFirstOpen) {
    const int result = on_small_file_system(dir(), 512, [](const std::string &dir) {
        fill(dir);
        std::unique_ptr<vd::Drive> d;
        const std::string e = vd::open_drive(dir, 0, d);
        EXPECT_TRUE(contains(e, "drive 0 in " + dir)) << e;
        EXPECT_TRUE(contains(e, "No space left on device")) << e;
        kro_descriptor k = open_without_eof_checks();
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(kro_rewind(k), -1);
        // The failure is the host's, not the caller's buffer.
        EXPECT_EQ(kro_errno, KRO_EIO);
        EXPECT_FALSE(contains(message(), "invalid buffer address")) << message();
        EXPECT_TRUE(contains(message(), dir + "/drive0/state.lock")) << message();
        EXPECT_TRUE(contains(message(), "No space left on device")) << message();
    });
    if (result == kSkipped)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, 0) << "128 + n: the open died of signal n";
}

// A write that the host cannot store fails as a write fails, and the
// message says that the host's disk is full, not that the tape is bad.
TEST_F(Host, AFullFileSystemWhileWritingIsNamed) {
    const int result = on_small_file_system(dir(), 2048, [](const std::string &dir) {
        kro_descriptor d = open_without_eof_checks();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(kro_rewind(d), 0) << message();
        fill(dir);
        const std::vector<char> block(32768, 'b');
        int r = 0;
        for (int i = 0; i < 100 && r >= 0; ++i)
            r = kro_write(d, block.data(), static_cast<int>(block.size()));
        EXPECT_EQ(r, -1);
        EXPECT_EQ(kro_errno, KRO_EIO);
        EXPECT_TRUE(contains(message(), dir + "/drive0")) << message();
        EXPECT_TRUE(contains(message(), "No space left on device")) << message();
    });
    if (result == kSkipped)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, 0);
}

// On a read-only file system the tape reads; writing is refused as on a
// write-protected tape, with the reason in the message.
TEST_F(Host, AReadOnlyFileSystemStillReads) {
    const int result = on_small_file_system(dir(), 2048, [](const std::string &dir) {
        {
            kro_descriptor d = open_without_eof_checks();
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(kro_rewind(d), 0) << message();
            const std::vector<char> block(1000, 'r');
            ASSERT_EQ(kro_write(d, block.data(), 1000), 1000) << message();
            ASSERT_EQ(kro_close(d), 0) << message();
        }
        ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

        kro_descriptor ro = open_without_eof_checks(0, 1);
        ASSERT_NE(ro, nullptr);
        ASSERT_EQ(kro_rewind(ro), 0) << message();
        std::vector<char> in(4096);
        EXPECT_EQ(kro_read(ro, in.data(), 4096), 1000) << message();
        EXPECT_EQ(in[999], 'r');
        EXPECT_EQ(kro_read(ro, in.data(), 4096), 0) << message();
        EXPECT_EQ(kro_close(ro), 0) << message();

        kro_descriptor rw = open_without_eof_checks();
        ASSERT_NE(rw, nullptr);
        EXPECT_EQ(kro_rewind(rw), -1);
        EXPECT_EQ(kro_errno, KRO_EROFS);
        EXPECT_TRUE(contains(message(), "is on a read-only file system")) << message();
        std::string text;
        EXPECT_EQ(vd::describe_drive(dir, 0, text), "");
        // A setting could not be kept: it is refused, not taken and lost.
        const std::string refused = vd::apply_setting(dir, 0, "busy=1");
        EXPECT_TRUE(contains(refused, "cannot keep settings: Read-only file system")) << refused;
    });
    if (result == kSkipped)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, 0);
}

// After `chmod 666` of its node, another user may use the drive as far as
// the drive's files let them: its tape reads; writing is refused with what
// is missing. Without the node's permission the open is refused as a device
// node's would be.
TEST_F(Host, AnotherUserIsLetInByTheNodesMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user can only be taken on by root";
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    {
        int fd = open_node("/dev/nst0");
        const std::vector<char> block(100, 'u');
        ASSERT_EQ(mtop(fd, MTREW, 1), 0);
        ASSERT_EQ(kro::device::write(fd, block.data(), 100), 100);
        ASSERT_EQ(close_node(fd), 0);
    }
    const auto as_nobody = [](const std::function<void()> &fn) {
        return in_child([&] {
            ASSERT_EQ(::setgid(65534), 0);
            ASSERT_EQ(::setuid(65534), 0);
            fn();
        });
    };
    EXPECT_EQ(as_nobody([] {
                  kro_descriptor d = open_without_eof_checks(0, 1);
                  ASSERT_NE(d, nullptr);
                  EXPECT_EQ(kro_rewind(d), -1);
                  EXPECT_EQ(kro_errno, KRO_EPERM);
                  EXPECT_TRUE(contains(message(), "does not let this user open the node"))
                      << message();
              }),
              0);

    ASSERT_EQ(kro::device::chmod("/dev/nst0", 0666), 0);
    EXPECT_EQ(as_nobody([] {
                  kro_descriptor ro = open_without_eof_checks(0, 1);
                  ASSERT_NE(ro, nullptr);
                  ASSERT_EQ(kro_rewind(ro), 0) << message();
                  std::vector<char> in(4096);
                  EXPECT_EQ(kro_read(ro, in.data(), 4096), 100) << message();
                  EXPECT_EQ(kro_close(ro), 0);
                  kro_descriptor rw = open_without_eof_checks();
                  ASSERT_NE(rw, nullptr);
                  EXPECT_EQ(kro_rewind(rw), -1);
                  EXPECT_EQ(kro_errno, KRO_EROFS);
                  EXPECT_TRUE(contains(message(), "may not write the records")) << message();
              }),
              0);
    EXPECT_EQ(tape(), "B100 FM");
}

// Broken drive directories: the code stays what a caller expects of the
// failed open, and the message says what is wrong with the directory.
TEST_F(Host, BrokenDriveDirectoriesAreNamed) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> breaks;
        int code;
        const char *words;
    };
    const Case cases[] = {
        {"missing KRO_VDRIVE directory",
         [](const std::string &dir) { ::setenv("KRO_VDRIVE", (dir + "/gone").c_str(), 1); },
         KRO_ENOENT, "KRO_VDRIVE names"},
        {"corrupt state record",
         [](const std::string &dir) {
             std::fstream f(dir + "/drive0/state", std::ios::in | std::ios::out | std::ios::binary);
             f.write("XXXX", 4);
         },
         KRO_ENOTAPE, "/drive0/state is corrupt"},
        {"missing node file",
         [](const std::string &dir) { ::unlink((dir + "/drive0/st.lock").c_str()); }, KRO_ENOENT,
         "has lost its node file"},
    };
    for (const Case &c : cases) {
        ::setenv("KRO_VDRIVE", dir().c_str(), 1);
        std::filesystem::remove_all(dir() + "/drive0");
        ASSERT_EQ(vd::create_drive(dir(), 0), "");
        c.breaks(dir());
        kro_descriptor d = open_without_eof_checks();
        ASSERT_NE(d, nullptr) << c.what;
        EXPECT_EQ(kro_rewind(d), -1) << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what << ": " << message();
        EXPECT_TRUE(contains(message(), c.words)) << c.what << ": " << message();
        kro_close(d);
    }
}

} // namespace
