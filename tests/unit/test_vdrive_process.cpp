// The virtual drive across processes, under faults, with corrupt images and
// with a large tape.
#include "vdrive_fixture.h"

#include "vdrive/drive.h"
#include "vdrive/state.h"

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

namespace {

using kro::testing::Head;
using kro::testing::VDriveTest;

class Process : public VDriveTest {
  protected:
    // Size of a file of drive 0's image, -1 when it is missing.
    off_t image_size(const char *file) {
        struct stat st {};
        return ::stat((dir() + "/drive0/" + file).c_str(), &st) == 0 ? st.st_size : -1;
    }
};

// A lock that is never released ends the test program instead of hanging it.
class Deadline {
  public:
    Deadline() { ::alarm(30); }
    ~Deadline() { ::alarm(0); }
};

// A child opens the drive, writes a block and waits to be killed.
pid_t writer_child(int ready_pipe) {
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
    struct mtop rew {
        MTREW, 1
    };
    char block[100];
    std::memset(block, 'k', sizeof block);
    char ok = fd >= 0 && kro::device::ioctl(fd, MTIOCTOP, &rew) == 0 &&
                      kro::device::write(fd, block, sizeof block) == 100
                  ? 'y'
                  : 'n';
    (void)!::write(ready_pipe, &ok, 1);
    for (;;)
        ::pause();
}

TEST_F(Process, BusyForOtherProcessesUntilTheHolderDiesAndWrittenDataSurvives) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pid_t child = writer_child(p[1]);
    ASSERT_GT(child, 0);
    char ok = 0;
    ASSERT_EQ(::read(p[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    errno = 0;
    EXPECT_EQ(kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(kro::device::open("/dev/st0", O_RDONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_GE(open_node("/dev/sg0", O_RDWR), 0); // a separate driver

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(p[0]);
    ::close(p[1]);

    // The lock died with the process; the close it owed (a file mark after
    // the data) is done as the kernel would have done it.
    int fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tape(), "B100 FM");
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kro::vdrive::block_data(dir(), 0, 0, 0, bytes), "");
    EXPECT_EQ(bytes, std::vector<uint8_t>(100, 'k'));
    struct mtget g = status(fd);
    EXPECT_EQ(g.mt_fileno, 1);
    EXPECT_EQ(g.mt_blkno, 0);
}

TEST_F(Process, HardErrorsBusyAndNotReady) {
    build("B64 B64 B64 FM B64");
    int fd = open_node("/dev/nst0");
    char b[64] = {};
    set("read-error=0,1");
    set("write-error=1,1");
    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    EXPECT_EQ(kro::device::read(fd, b, sizeof b), 64);
    EXPECT_EQ(kro::device::read(fd, b, sizeof b), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(mtop(fd, MTFSF, 1), 0);
    EXPECT_EQ(kro::device::read(fd, b, sizeof b), 64);
    EXPECT_EQ(kro::device::write(fd, b, sizeof b), -1); // file 1 block 1
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(close_node(fd), 0);

    set("busy=1");
    EXPECT_EQ(kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EBUSY);
    set("busy=0");
    set("not-ready=1");
    EXPECT_EQ(kro::device::open("/dev/nst0", O_RDWR), -1);
    EXPECT_EQ(errno, EIO);
    fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(status(fd).mt_gstat, 0x50000);
}

TEST_F(Process, NamesAndNodes) {
    ASSERT_EQ(kro::vdrive::create_drive(dir(), 12), "");
    struct stat st {};
    ASSERT_EQ(kro::device::stat("/dev/nst12", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(major(st.st_rdev), 9u);
    EXPECT_EQ(minor(st.st_rdev), 140u);
    ASSERT_EQ(kro::device::chmod("/dev/sg12", 0600), 0);
    ASSERT_EQ(kro::device::stat("/dev/sg12", &st), 0);
    EXPECT_EQ(st.st_mode, static_cast<mode_t>(S_IFCHR | 0600));
    for (const char *missing : {"/dev/nst7", "/dev/st7", "/dev/sg7"}) {
        EXPECT_EQ(kro::device::stat(missing, &st), -1) << missing;
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(kro::device::open(missing, O_RDWR | O_NONBLOCK), -1) << missing;
        EXPECT_EQ(errno, ENOENT);
    }
    // Other names still go to the kernel.
    std::string plain = dir() + "/plain";
    std::ofstream(plain) << "x";
    int fd = kro::device::open(plain.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char c = 0;
    EXPECT_EQ(kro::device::read(fd, &c, 1), 1);
    EXPECT_EQ(kro::device::close(fd), 0);
    EXPECT_EQ(kro::device::stat((dir() + "/nst01").c_str(), &st), -1); // not a drive name
    // Only the device directory's names are drives: a file called nst0
    // elsewhere is that file.
    ::mkdir((dir() + "/dev").c_str(), 0755);
    for (const std::string &name : {dir() + "/nst0", dir() + "/dev/nst0"}) {
        std::ofstream(name) << "y";
        fd = kro::device::open(name.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(kro::device::read(fd, &c, 1), 1) << name;
        EXPECT_EQ(c, 'y') << name;
        EXPECT_EQ(kro::device::close(fd), 0);
    }

    ::setenv("KRO_VDRIVE", (dir() + "/missing").c_str(), 1);
    EXPECT_EQ(kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Process, CorruptImagesFailCleanly) {
    std::string ddir = dir() + "/drive0";
    // A wrong magic: the drive cannot be opened, and says why.
    {
        std::fstream f(ddir + "/state", std::ios::in | std::ios::out | std::ios::binary);
        f.write("XXXX", 4);
    }
    EXPECT_EQ(kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EIO);
    std::string text;
    EXPECT_NE(kro::vdrive::describe_drive(dir(), 0, text).find("corrupt"), std::string::npos);

    // An index record pointing outside the data: the read fails, nothing crashes.
    ASSERT_EQ(kro::vdrive::create_drive(dir(), 1), "");
    build("B32 FM", 1, Head::AtStart);
    int fd = open_node("/dev/nst1");
    char b[32] = {};
    {
        std::fstream f(dir() + "/drive1/p0.idx", std::ios::in | std::ios::out | std::ios::binary);
        uint64_t far = 1ull << 40;
        f.write(reinterpret_cast<const char *>(&far), sizeof far);
    }
    EXPECT_EQ(kro::device::read(fd, b, sizeof b), -1);
    EXPECT_EQ(errno, EIO);
    // A truncated index: the drive refuses to open.
    ASSERT_EQ(close_node(fd), 0);
    ASSERT_EQ(::truncate((dir() + "/drive1/p0.idx").c_str(), 3), 0);
    EXPECT_EQ(kro::device::open("/dev/nst1", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EIO);
}

// Garbage in the index files: every operation answers with data or an
// error, and the drive stays usable for the operations that still work.
TEST_F(Process, GarbledIndexNeverCrashes) {
    // Forty blocks of 1 to 40 bytes, a file mark after every seventh.
    std::string notation;
    for (int i = 0; i < 40; ++i)
        notation += "B" + std::to_string(1 + i) + (i % 7 == 6 ? " FM " : " ");
    build(notation + "FM");
    int fd = open_node("/dev/nst0");
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const char *file : {"/drive0/p0.idx", "/drive0/p0.fm"}) {
        std::fstream f(dir() + file, std::ios::in | std::ios::out | std::ios::binary);
        for (int i = 0; i < 64; ++i) {
            f.seekp(static_cast<std::streamoff>(next() % 400));
            char c = static_cast<char>(next() >> 16);
            f.write(&c, 1);
        }
    }
    const int ops[] = {MTFSF, MTBSF, MTFSR, MTBSR, MTREW, MTEOM};
    for (int i = 0; i < 400; ++i) {
        int op = ops[next() % 6];
        mtop(fd, op, static_cast<int>(next() % 5));
        char in[256];
        kro::device::read(fd, in, sizeof in);
        status(fd);
    }
    std::string text;
    kro::vdrive::describe_drive(dir(), 0, text);
    std::vector<kro::vdrive::TapeObject> objs;
    kro::vdrive::tape_objects(dir(), 0, 0, objs);
    EXPECT_EQ(mtop(fd, MTREW, 1), 0);
}

// Resident memory now, in kilobytes.
long rss_kb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Ten million blocks, 20 GB, two files: spacing and reading stay cheap and
// the process does not grow with the tape.
TEST_F(Process, LargeSparseTape) {
    ASSERT_NO_FATAL_FAILURE(create("generic", 5, 40960));
    int fd = open_node("/dev/nst5");
    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    ASSERT_EQ(kro::vdrive::append_sparse_blocks(dir(), 5, 5'000'000, 2048), "");
    ASSERT_EQ(mtop(fd, MTEOM, 0), 0);
    ASSERT_EQ(mtop(fd, MTWEOF, 1), 0);
    ASSERT_EQ(kro::vdrive::append_sparse_blocks(dir(), 5, 5'000'000, 2048), "");
    ASSERT_EQ(mtop(fd, MTEOM, 0), 0);
    char tail[7] = "theend";
    ASSERT_EQ(kro::device::write(fd, tail, sizeof tail), 7);
    ASSERT_EQ(mtop(fd, MTWEOF, 1), 0);

    const long rss_before = rss_kb();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(mtop(fd, MTREW, 1), 0);
        ASSERT_EQ(mtop(fd, MTFSF, 2), 0);
        ASSERT_EQ(mtop(fd, MTBSR, 1), -1); // meets the file mark
    }
    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    ASSERT_EQ(mtop(fd, MTFSF, 1), 0);
    struct mtget g = status(fd);
    EXPECT_EQ(g.mt_fileno, 1);
    EXPECT_EQ(g.mt_blkno, 0);
    ASSERT_EQ(mtop(fd, MTFSR, 4'999'999), 0);
    std::vector<char> buf(4096);
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), 2048);
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), 7);
    EXPECT_EQ(std::string(buf.data()), "theend");
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), 0);
    ASSERT_EQ(mtop(fd, MTBSF, 2), 0);
    ASSERT_EQ(mtop(fd, MTBSR, 1), 0);
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), 2048);
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), 0);
    EXPECT_LT(rss_kb() - rss_before, 16 * 1024);
    std::string text;
    ASSERT_EQ(kro::vdrive::describe_drive(dir(), 5, text), "");
    EXPECT_NE(text.find("file 0: 5000000 blocks of 2048 bytes, file mark\n"
                        "file 1: 5000001 blocks of 7 to 2048 bytes (10240000007 bytes), file mark\n"
                        "file 2: 0 blocks, end of data\n"),
              std::string::npos)
        << text;
}

// A process killed while it holds the drive's operation lock hands it on:
// the next operation goes ahead instead of waiting for ever.
TEST_F(Process, OperationLockOfAKilledHolderPassesOn) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<kro::vdrive::Drive> d = kro::vdrive::Drive::open(dir(), 0);
        if (!d)
            ::_exit(1);
        kro::vdrive::Drive::Lock held = d->lock();
        (void)!::write(p[1], "y", 1);
        for (;;)
            ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(p[0], &ok, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(p[0]);
    ::close(p[1]);

    Deadline deadline;
    int fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    char block[10] = {};
    EXPECT_EQ(kro::device::write(fd, block, sizeof block), 10);
    EXPECT_EQ(tape(), "B10");
}

// A lock record left by an earlier boot may name as its holder a thread that
// no longer exists and never will release it: it is set up afresh.
TEST_F(Process, LockRecordOfAnEarlierBootIsSetUpAfresh) {
    ASSERT_EQ(close_node(open_node("/dev/nst0")), 0); // creates the record
    const std::string path = dir() + "/drive0/state.lock";
    kro::vdrive::SharedLock rec{};
    {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char *>(&rec), sizeof rec));
    }
    std::strcpy(rec.boot_id, "an-earlier-boot");
    // The lock word holds its owner's thread id: a thread of the earlier boot.
    reinterpret_cast<int *>(&rec.mutex)[0] = 0x3ffffff0;
    {
        std::ofstream out(path, std::ios::binary | std::ios::in);
        ASSERT_TRUE(out.write(reinterpret_cast<const char *>(&rec), sizeof rec));
    }

    Deadline deadline;
    int fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mtop(fd, MTREW, 1), 0);
}

// Rewriting a tape from its start reuses the image files, which keep the old
// recording beyond the new end of data (unreadable through the drive);
// blocks added without data still read as zeros; an erase gives the space
// back. Other views of the drive (here the tools' own) cut and grow the
// index while the tape node is open, and the node's later writes land.
TEST_F(Process, RewritingReusesTheImageAndErasingGivesItBack) {
    int fd = open_node("/dev/nst0");
    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    const std::vector<char> old(1000, 'a'), fresh(10, 'b');
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(kro::device::write(fd, old.data(), old.size()), 1000);
    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    ASSERT_EQ(kro::device::write(fd, fresh.data(), fresh.size()), 10);
    ASSERT_EQ(mtop(fd, MTWEOF, 1), 0);
    EXPECT_EQ(tape(), "B10 FM");
    EXPECT_GE(image_size("p0.dat"), 4000);
    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    std::vector<char> in(2000);
    EXPECT_EQ(kro::device::read(fd, in.data(), in.size()), 10);
    EXPECT_EQ(kro::device::read(fd, in.data(), in.size()), 0);
    EXPECT_LE(kro::device::read(fd, in.data(), in.size()), 0); // end of data, not the old blocks

    ASSERT_EQ(kro::vdrive::append_sparse_blocks(dir(), 0, 1, 1000), "");
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kro::vdrive::block_data(dir(), 0, 0, 2, bytes), "");
    EXPECT_EQ(bytes, std::vector<uint8_t>(1000, 0));
    ASSERT_EQ(mtop(fd, MTEOM, 1), 0);
    ASSERT_EQ(kro::device::write(fd, fresh.data(), fresh.size()), 10);
    ASSERT_EQ(mtop(fd, MTWEOF, 1), 0);
    EXPECT_EQ(tape(), "B10 FM B1000 B10 FM");

    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    ASSERT_EQ(mtop(fd, MTERASE, 1), 0);
    EXPECT_EQ(tape(), "");
    for (const char *file : {"p0.idx", "p0.dat", "p0.fm"})
        EXPECT_EQ(image_size(file), 0) << file;
    ASSERT_EQ(kro::device::write(fd, fresh.data(), fresh.size()), 10);
    EXPECT_EQ(tape(), "B10");
}

} // namespace
