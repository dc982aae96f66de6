// The entry flags that no Linux table entry carries, each through a
// descriptor whose entry carries it, on a virtual drive: the flush check of
// file-mark writes, the file-mark skip and the reopen after a file mark is
// read, the entry that leaves density and compression alone, and the mode
// and block size applied before the device file is opened.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <linux/mtio.h>

#include "device/device.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::block;
using kro::testing::VDriveTest;

// The flags of the Linux entries, without the file-mark verification (the
// tests count file marks as the driver reports them).
constexpr int64_t kLinux = KRO_FLAG_BSIZE_AFTER | KRO_FLAG_MODE_AFTER;

class EntryFlagsTest : public VDriveTest {
  protected:
    // A descriptor at the beginning of the tape whose entry has `flags`.
    kro_descriptor with_flags(int64_t flags) {
        kro_descriptor d = rewound();
        d->flags = flags;
        return d;
    }

    void write(kro_descriptor d, int n) {
        const auto b = block(n);
        ASSERT_EQ(kro_write(d, b.data(), n), n) << kro_get_error(nullptr);
    }

    // Writes the tape from its beginning: a positive number is a block of
    // that size, 0 a file mark; then rewinds.
    void write_tape(std::initializer_list<int> objects) {
        kro_descriptor d = rewound();
        for (int n : objects) {
            if (n == 0) {
                ASSERT_EQ(kro_writefm(d), 0) << kro_get_error(nullptr);
            } else {
                write(d, n);
            }
        }
        forget(d);
        ASSERT_EQ(kro_close(d), 0) << kro_get_error(nullptr);
    }

    int read_size(kro_descriptor d) {
        char buf[4096];
        return kro_read(d, buf, sizeof buf);
    }

    // Rewinds the tape through the descriptor's open device file, behind
    // the library's back (as a reset of the drive would).
    void rewind_behind_the_back(kro_descriptor d) {
        ASSERT_GE(d->which_is_open, 0);
        struct mtop rew {
            MTREW, 1
        };
        ASSERT_EQ(kro::device::ioctl(d->file_descriptor, MTIOCTOP, &rew), 0);
    }
};

// KRO_FLAG_FLUSH_CHECK: before a file mark the drive is flushed and, away
// from the first blocks of the tape, asked whether it is still where the
// library thinks; a tape rewound behind the library's back is caught,
// latched and counted as a reset. (The check's status query closes the
// device file, whose close pays the owed file marks through the same check:
// the check must not call itself without end.) The tape driver counts the
// blocks of a file anew after a flush, so the undisturbed case stands in
// file 1, where the check reads no beginning of tape into that.
TEST_F(EntryFlagsTest, FlushCheckCatchesATapeRewoundBehindTheLibrarysBack) {
    struct Case {
        const char *what;
        int file;     // 0 or 1: file marks written first
        int blocks;   // then written in that file before the mark
        bool rewound; // behind the library's back
        int (*mark)(kro_descriptor);
        int result;
        const char *message; // of a refusal
    };
    const Case cases[] = {
        {"rewound at block 3", 0, 3, true, kro_writefm, -1,
         "kro_writefm: supposed to be at file number 0 block number 3, actually at BOT\n\t"
         "indicating that there was a SCSI reset or other error which rewound\n\t"
         "the tape behind our back."},
        {"two marks, rewound at block 3", 0, 3, true, kro_write2fm, -1,
         "kro_write2fm: supposed to be at file number 0 block number 3, actually at BOT\n\t"
         "indicating that there was a SCSI reset or other error which rewound\n\t"
         "the tape behind our back."},
        {"rewound at block 2: not asked", 0, 2, true, kro_writefm, 0, nullptr},
        {"not rewound", 1, 3, false, kro_writefm, 0, nullptr},
    };
    for (const Case &c : cases) {
        fresh_drive();
        kro_descriptor d = with_flags(kLinux);
        if (c.file > 0) {
            ASSERT_EQ(kro_writefm(d), 0);
        }
        d->flags |= KRO_FLAG_FLUSH_CHECK;
        for (int i = 0; i < c.blocks; ++i)
            write(d, 64);
        if (c.rewound)
            rewind_behind_the_back(d);
        EXPECT_EQ(c.mark(d), c.result) << c.what;
        if (c.result < 0) {
            EXPECT_EQ(kro_errno, KRO_EUNRECOVERED) << c.what;
            EXPECT_STREQ(kro_get_error(nullptr), c.message) << c.what;
            EXPECT_EQ(d->unrecovered_error, 2) << c.what;
            EXPECT_EQ(d->nresets, 1) << c.what;
            // The marks the data was owed are not written at the beginning
            // of the tape by the rewind and close that follow.
            EXPECT_EQ(kro_rewind(d), 0) << c.what;
            forget(d);
            EXPECT_EQ(kro_close(d), 0) << c.what;
            EXPECT_NE(tape().rfind("FM", 0), 0u) << c.what << ": " << tape();
        } else {
            EXPECT_EQ(d->nresets, 0) << c.what;
            EXPECT_EQ(d->current_file, c.file + 1) << c.what;
        }
    }
    // Without the flag nothing is asked: the mark goes where the tape is.
    fresh_drive();
    kro_descriptor d = with_flags(kLinux);
    for (int i = 0; i < 3; ++i)
        write(d, 64);
    rewind_behind_the_back(d);
    EXPECT_EQ(kro_writefm(d), 0);
    EXPECT_EQ(d->nresets, 0);
}

// KRO_FLAG_FSF_AT_EOF: a file mark read is followed by a forward file-mark
// skip, for drivers that stop before the mark. The Linux tape driver passes
// the mark itself, so here the skip passes the next file as well; the file
// is counted once.
TEST_F(EntryFlagsTest, FileMarkSkipAfterAFileMarkIsRead) {
    write_tape({100, 0, 200, 0, 300, 0});
    kro_descriptor d = with_flags(kLinux | KRO_FLAG_FSF_AT_EOF);
    EXPECT_EQ(read_size(d), 100);
    EXPECT_EQ(read_size(d), 0) << kro_get_error(nullptr);
    EXPECT_EQ(d->current_file, 1);
    EXPECT_EQ(d->current_block, 0);
    EXPECT_EQ(read_size(d), 300);
    EXPECT_EQ(d->current_block, 1);
}

// KRO_FLAG_REOPEN_AT_EOF: a file mark read closes and reopens the device
// file; reading goes on with the next file.
TEST_F(EntryFlagsTest, ReopenAfterAFileMarkIsRead) {
    write_tape({100, 0, 200, 0});
    for (const bool reopen : {true, false}) {
        kro_descriptor d = with_flags(kLinux | (reopen ? KRO_FLAG_REOPEN_AT_EOF : 0));
        EXPECT_EQ(read_size(d), 100);
        kro_debug = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_size(d), 0) << kro_get_error(nullptr);
        kro_debug = 0;
        const std::string trace = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(trace.find("File /dev/nst0 is CLOSE") != std::string::npos, reopen) << trace;
        EXPECT_EQ(trace.find("File /dev/nst0 is OPEN") != std::string::npos, reopen) << trace;
        EXPECT_EQ(d->which_is_open, 0);
        EXPECT_EQ(d->current_file, 1);
        EXPECT_EQ(read_size(d), 200);
        forget(d);
        ASSERT_EQ(kro_close(d), 0);
    }
}

// The device open at the beginning of the tape applies the default row's
// compression and density and the block size: after opening (the Linux
// entries) or before it, with the same outcome; an entry with
// KRO_FLAG_NO_DENSITY leaves density and compression to the drive. A
// setting the drive refuses fails the open either way.
TEST_F(EntryFlagsTest, ModeAndBlockSizeBeforeOrAfterTheOpen) {
    struct Case {
        const char *what;
        int64_t flags;
        int blocksize;
        int open_result; // -1 or 1 (opened)
        uint8_t density, compression;
    };
    const Case cases[] = {
        {"after the open", kLinux, 1024, 1, 0x24, 1},
        {"before the open", 0, 1024, 1, 0x24, 1},
        {"density left alone", kLinux | KRO_FLAG_NO_DENSITY, 1024, 1, 0, 0},
        {"density left alone, before", KRO_FLAG_NO_DENSITY, 1024, 1, 0, 0},
        {"refused block size after", kLinux, INT_MAX, -1, 0, 0},
        {"refused block size before", 0, INT_MAX, -1, 0, 0},
    };
    for (const Case &c : cases) {
        fresh_drive();
        kro_descriptor d = with_flags(c.flags);
        kro_close_dev(d);
        d->devinfo[0].hwdens = 0x24;
        d->devinfo[0].mode = 1;
        d->density_is_set = 0;
        d->default_blocksize = c.blocksize;
        const int r = kro_open_dev(d);
        EXPECT_EQ(r < 0 ? -1 : 1, c.open_result) << c.what << ": " << kro_get_error(nullptr);
        const kro::vdrive::DriveState s = state();
        if (c.open_result > 0) {
            EXPECT_EQ(d->current_blocksize, c.blocksize) << c.what;
            EXPECT_EQ(s.block_size, static_cast<uint32_t>(c.blocksize)) << c.what;
            EXPECT_EQ(d->density_is_set, 1) << c.what;
        } else {
            EXPECT_EQ(kro_errno, KRO_EBLKSIZE) << c.what;
            EXPECT_NE(d->current_blocksize, c.blocksize) << c.what;
        }
        EXPECT_EQ(s.density, c.density) << c.what;
        EXPECT_EQ(s.compression, c.compression) << c.what;
    }
}

} // namespace
