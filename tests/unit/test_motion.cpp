// Tape motion and file marks: skips, rewind, the owed double file mark, the
// append point, and the SCSI route of the motion commands.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "vdrive_fixture.h"

namespace {

using kro::testing::block;
using kro::testing::VDriveTest;

class MotionTest : public VDriveTest {
  protected:
    void write(kro_descriptor d, int n) {
        const auto b = block(n);
        ASSERT_EQ(kro_write(d, b.data(), n), n) << kro_get_error(nullptr);
    }

    // Files of one block each (sizes 100, 200, ...), each followed by a
    // file mark; the rewind adds the owed double file mark after the last.
    kro_descriptor with_files(int files) {
        kro_descriptor d = rewound();
        for (int i = 1; i <= files; ++i) {
            write(d, 100 * i);
            EXPECT_EQ(kro_writefm(d), 0);
        }
        EXPECT_EQ(kro_rewind(d), 0);
        return d;
    }

    int read_size(kro_descriptor d) {
        char buf[4096];
        return kro_read(d, buf, sizeof buf);
    }

    void expect_position(kro_descriptor d, int file, int blk) {
        int f = -9, b = -9;
        kro_get_position(d, &f, &b);
        EXPECT_EQ(f, file);
        EXPECT_EQ(b, blk);
    }
};

TEST_F(MotionTest, RewindAfterAWriteEndsTheDataWithTwoFileMarks) {
    kro_descriptor d = rewound();
    write(d, 512);
    EXPECT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(tape(), "B512 FM FM");
    EXPECT_EQ(d->last_operation, KRO_OP_REWIND);
    EXPECT_EQ(d->current_valid, 1);
    expect_position(d, 0, 0);
    EXPECT_EQ(kro_get_position(d, nullptr, nullptr), 0);
    EXPECT_EQ(read_size(d), 512);
}

TEST_F(MotionTest, ClosingAfterTwoFileMarksWritesNothingMore) {
    struct Case {
        const char *what;
        bool at_once; // kro_write2fm, else two kro_writefm
    };
    for (const Case c : {Case{"two at once", true}, Case{"one after the other", false}}) {
        fresh_drive();
        kro_descriptor d = rewound();
        write(d, 64);
        if (c.at_once) {
            EXPECT_EQ(kro_write2fm(d), 0);
        } else {
            EXPECT_EQ(kro_writefm(d), 0);
            EXPECT_EQ(d->last_operation, KRO_OP_WRITEFM); // one mark: the second is owed
            EXPECT_EQ(kro_writefm(d), 0);
        }
        EXPECT_EQ(d->last_operation, 0) << c.what;
        EXPECT_EQ(d->current_file, 2) << c.what;
        forget(d);
        EXPECT_EQ(kro_close(d), 0);
        EXPECT_EQ(tape(), "B64 FM FM") << c.what;
    }
}

TEST_F(MotionTest, OwedDoubleFileMark) {
    struct Case {
        const char *what;
        bool single_mark_after_data;
        const char *tape;
        int reads_after_rewind[3];
    };
    // After data the head stays just after the data; after a single file
    // mark it stays after that mark.
    const Case cases[] = {
        {"after data", false, "B300 FM FM", {300, 0, 0}},
        {"after one file mark", true, "B300 FM FM FM", {300, 0, 0}},
    };
    for (const Case &c : cases) {
        fresh_drive();
        kro_descriptor d = rewound();
        write(d, 300);
        if (c.single_mark_after_data) {
            ASSERT_EQ(kro_writefm(d), 0);
        }
        const int64_t file = d->current_file, blk = d->current_block;
        EXPECT_EQ(kro_write_fm_if_needed(d), 0) << c.what;
        EXPECT_EQ(d->last_operation, KRO_OP_SKIPFM) << c.what;
        EXPECT_EQ(d->current_file, file) << c.what;
        EXPECT_EQ(d->current_block, blk) << c.what;
        EXPECT_EQ(d->data_direction, KRO_DIR_WRITING) << c.what;
        EXPECT_EQ(tape(), c.tape) << c.what;
        // Nothing is owed any more.
        EXPECT_EQ(kro_write_fm_if_needed(d), 0);
        EXPECT_EQ(tape(), c.tape) << c.what;
        // Writing goes on where the data ended.
        write(d, 77);
        EXPECT_EQ(kro_rewind(d), 0);
        EXPECT_EQ(tape(), c.single_mark_after_data ? "B300 FM B77 FM FM" : "B300 B77 FM FM")
            << c.what;
    }
}

TEST_F(MotionTest, NothingOwedAfterReading) {
    kro_descriptor d = with_files(1);
    ASSERT_EQ(tape(), "B100 FM FM FM");
    EXPECT_EQ(read_size(d), 100);
    EXPECT_EQ(kro_write_fm_if_needed(d), 0);
    EXPECT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(tape(), "B100 FM FM FM");
}

TEST_F(MotionTest, FileMarkSkipsForwardAndBack) {
    kro_descriptor d = with_files(3);
    ASSERT_EQ(tape(), "B100 FM B200 FM B300 FM FM FM");
    EXPECT_EQ(kro_skip_fm(d, 2), 0) << kro_get_error(nullptr);
    expect_position(d, 2, 0);
    EXPECT_EQ(read_size(d), 300);
    EXPECT_EQ(kro_skip_fm(d, -1), 0) << kro_get_error(nullptr);
    expect_position(d, 1, 0);
    EXPECT_EQ(d->last_operation, KRO_OP_RSKIPFM);
    EXPECT_EQ(d->last_pos, -1);
    // Backward skips stop on the beginning-of-tape side of the mark.
    EXPECT_EQ(read_size(d), 0);
    EXPECT_EQ(read_size(d), 300);
    EXPECT_EQ(kro_skip_fm(d, 0), 0);
    EXPECT_EQ(d->current_block, 0);
}

TEST_F(MotionTest, FileMarkSkipFailures) {
    struct Case {
        const char *what;
        int first_skip;
        int skip;
        int code;
        const char *message;
        int level;
    };
    const Case cases[] = {
        {"back from the beginning", 0, -1, KRO_ELEADER,
         "kro_skip_fm: At BOT after doing a skip filemark", 2},
        {"forward past the last mark", 0, 9, KRO_EBLANK,
         "kro_skip_fm: At EOT after doing a skip filemark", 2},
    };
    for (const Case &c : cases) {
        fresh_drive();
        kro_descriptor d = rewound();
        ASSERT_EQ(kro_writefm(d), 0); // the tape starts with a file mark
        write(d, 100);
        ASSERT_EQ(kro_rewind(d), 0);
        if (c.first_skip != 0) {
            ASSERT_EQ(kro_skip_fm(d, c.first_skip), 0) << c.what;
        }
        EXPECT_EQ(kro_skip_fm(d, c.skip), -1) << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what;
        EXPECT_STREQ(kro_get_error(nullptr), c.message) << c.what;
        EXPECT_EQ(d->unrecovered_error, c.level) << c.what;
        // Level 2 refuses even file-mark skips until a rewind.
        EXPECT_EQ(kro_skip_fm(d, 1), -1);
        EXPECT_EQ(kro_errno, KRO_EUNRECOVERED);
        EXPECT_EQ(kro_rewind(d), 0);
        EXPECT_EQ(d->unrecovered_error, 0);
    }
}

TEST_F(MotionTest, RecordSkips) {
    kro_descriptor d = rewound();
    write(d, 10);
    write(d, 20);
    write(d, 30);
    // Backward right after writing: the double file mark first, then back
    // two blocks from the end of the data.
    EXPECT_EQ(kro_skip_rec(d, -2), 0) << kro_get_error(nullptr);
    EXPECT_EQ(tape(), "B10 B20 B30 FM FM");
    EXPECT_EQ(d->current_block, 1);
    EXPECT_EQ(d->last_operation, KRO_OP_RSKIPREC);
    EXPECT_EQ(read_size(d), 20);
    EXPECT_EQ(kro_skip_rec(d, 1), 0);
    EXPECT_EQ(d->current_block, 3);
    // Forward into the file mark.
    EXPECT_EQ(kro_skip_rec(d, 1), -1);
    EXPECT_EQ(kro_errno, KRO_EFILEMARK);
    EXPECT_EQ(d->unrecovered_error, 2);
    EXPECT_EQ(d->current_valid, 0);
    EXPECT_EQ(d->nharderrors, 1);
}

TEST_F(MotionTest, CountsWithoutAMagnitudeAreRefused) {
    kro_descriptor d = rewound();
    struct Case {
        int (*skip)(kro_descriptor, int);
        const char *message;
    };
    for (const Case &c :
         {Case{kro_skip_rec, "kro_skip_rec: a count of -2147483648 cannot be spaced\n"},
          Case{kro_skip_fm, "kro_skip_fm: a count of -2147483648 cannot be spaced\n"}}) {
        EXPECT_EQ(c.skip(d, INT_MIN), -1);
        EXPECT_EQ(kro_errno, KRO_ENXIO);
        EXPECT_STREQ(kro_get_error(nullptr), c.message);
        expect_position(d, 0, 0);
        EXPECT_EQ(d->unrecovered_error, 0);
    }
    EXPECT_EQ(state().st.file, 0);
}

// The erase rewinds and erases the whole tape, leaving the head at the
// beginning with the position known, whatever level a failure had latched.
TEST_F(MotionTest, EraseLeavesAnEmptyTapeAtTheBeginning) {
    struct Case {
        const char *what;
        bool failed_write; // a write failure latched level 1 first
        bool all_scsi;
    };
    for (const Case &c :
         {Case{"after writing", false, false}, Case{"after a failed write", true, false},
          Case{"through SCSI", false, true}}) {
        fresh_drive();
        kro_descriptor d = rewound();
        write(d, 10);
        ASSERT_EQ(kro_writefm(d), 0);
        write(d, 20);
        if (c.failed_write) {
            set("write-error=1,1");
            const auto b = block(30);
            ASSERT_EQ(kro_write(d, b.data(), 30), -1);
            ASSERT_EQ(d->unrecovered_error, 1) << c.what;
            set("write-error=none");
        }
        if (c.all_scsi)
            d->scsi_ops = 0xffffffff;
        EXPECT_EQ(kro_erase(d), 0) << c.what << ": " << kro_get_error(nullptr);
        EXPECT_EQ(tape(), "") << c.what;
        expect_position(d, 0, 0);
        EXPECT_EQ(d->unrecovered_error, 0) << c.what;
        EXPECT_EQ(kro_get_position(d, nullptr, nullptr), 0) << c.what;
        // Nothing is owed: closing leaves the tape empty.
        forget(d);
        EXPECT_EQ(kro_close(d), 0) << c.what;
        EXPECT_EQ(tape(), "") << c.what;
    }
}

TEST_F(MotionTest, EraseNeedsAWritableTape) {
    kro_descriptor rw = rewound();
    write(rw, 10);
    forget(rw);
    ASSERT_EQ(kro_close(rw), 0);
    const std::string before = tape();

    kro_descriptor ro = open_drive("", 1);
    EXPECT_EQ(kro_erase(ro), -1);
    EXPECT_EQ(kro_errno, KRO_EROFS);
    set("protect=1");
    kro_descriptor protected_tape = open_drive();
    EXPECT_EQ(kro_erase(protected_tape), -1);
    EXPECT_EQ(kro_errno, KRO_EROFS);
    EXPECT_EQ(tape(), before);
}

TEST_F(MotionTest, AppendPointIsBetweenTheLastTwoFileMarks) {
    kro_descriptor d = with_files(2);
    EXPECT_EQ(kro_skip_to_double_fm(d), 0) << kro_get_error(nullptr);
    EXPECT_EQ(d->current_file, 2);
    write(d, 300);
    EXPECT_EQ(kro_writefm(d), 0);
    EXPECT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(tape(), "B100 FM B200 FM B300 FM FM FM");
}

TEST_F(MotionTest, RetensionAndUnload) {
    kro_descriptor d = rewound();
    write(d, 10);
    EXPECT_EQ(kro_retension(d), 0);
    EXPECT_EQ(tape(), "B10 FM FM");
    EXPECT_EQ(d->last_operation, KRO_OP_RETENSION);
    EXPECT_EQ(read_size(d), 10);
    EXPECT_EQ(kro_unload(d), 0);
    EXPECT_EQ(d->last_operation, KRO_OP_UNLOAD);
    EXPECT_EQ(d->data_direction, KRO_DIR_READING);
    EXPECT_EQ(kro_status(d, 0) & KRO_ONLINE, 0);
}

TEST_F(MotionTest, ScsiRouteFillsTheCount) {
    kro_descriptor d = rewound();
    d->scsi_ops = 0xffffffff;
    kro_skip_fm(d, -3);
    const unsigned char back3[6] = {0x11, 0x01, 0xff, 0xff, 0xfd, 0x00};
    EXPECT_EQ(std::memcmp(kro_cdb_skipfm, back3, 6), 0);
    d->unrecovered_error = 0; // the route fails: no pass-through device behind it
    kro_skip_rec(d, 5);
    const unsigned char forward5[6] = {0x11, 0x00, 0x00, 0x00, 0x05, 0x00};
    EXPECT_EQ(std::memcmp(kro_cdb_skipbl, forward5, 6), 0);
    d->unrecovered_error = 0;
    kro_retension(d);
    const unsigned char retension[6] = {0x1b, 0x00, 0x00, 0x00, 0x03, 0x00};
    EXPECT_EQ(std::memcmp(kro_cdb_retension, retension, 6), 0);
}

// A skip sent through SCSI leaves the tape driver's view where it was (here
// the beginning of the tape): its status must not turn the skip into a
// failure at BOT.
TEST_F(MotionTest, ScsiSkipIsNotJudgedByTheTapeDriversStaleView) {
    kro_descriptor d = with_files(2);
    d->scsi_ops |= KRO_OP_SKIPFM | KRO_OP_RSKIPFM;
    EXPECT_EQ(kro_skip_fm(d, 2), 0) << kro_get_error(nullptr);
    expect_position(d, 2, 0);
    EXPECT_EQ(kro_skip_fm(d, -1), 0) << kro_get_error(nullptr);
    d->scsi_ops &= ~(KRO_OP_SKIPFM | KRO_OP_RSKIPFM);
    EXPECT_EQ(kro_skip_rec(d, -1), 0);
    EXPECT_EQ(read_size(d), 200); // the last block of file 1
}

} // namespace
