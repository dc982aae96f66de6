// Reading and writing blocks: bookkeeping, the file-mark read, refusals on
// entry, and the faults a drive reports (blank tape, hard errors, end of
// medium).
#include <cstring>
#include <string>
#include <vector>

#include "vdrive_fixture.h"

namespace {

using kro::testing::block;
using kro::testing::VDriveTest;

class ReadWriteTest : public VDriveTest {
  protected:
    void write_blocks(kro_descriptor d, std::initializer_list<int> sizes) {
        for (int n : sizes) {
            const auto b = block(n);
            ASSERT_EQ(kro_write(d, b.data(), n), n) << kro_get_error(nullptr);
        }
    }
};

TEST_F(ReadWriteTest, KilobyteCountersCarry) {
    kro_descriptor d = rewound();
    write_blocks(d, {1500, 600});
    EXPECT_EQ(d->writekb, 2);
    EXPECT_EQ(d->writelo, 52);
    EXPECT_EQ(d->nwrites, 2);
    EXPECT_EQ(d->current_block, 2);
    EXPECT_EQ(d->data_direction, KRO_DIR_WRITING);
    EXPECT_EQ(d->last_operation, KRO_OP_WRITE);

    ASSERT_EQ(kro_rewind(d), 0);
    std::vector<char> buf(4096);
    EXPECT_EQ(kro_read(d, buf.data(), 4096), 1500);
    EXPECT_EQ(d->readkb, 1);
    EXPECT_EQ(d->readlo, 476);
    EXPECT_EQ(std::memcmp(buf.data(), block(1500).data(), 1500), 0);
    EXPECT_EQ(kro_read(d, buf.data(), 4096), 600);
    EXPECT_EQ(d->readkb, 2);
    EXPECT_EQ(d->readlo, 52);
    EXPECT_EQ(d->nreads, 2);
    EXPECT_EQ(d->current_block, 2);
    EXPECT_EQ(d->data_direction, KRO_DIR_READING);
    EXPECT_EQ(d->last_operation, KRO_OP_READ);
}

TEST_F(ReadWriteTest, ReadingAFileMarkStartsTheNextFile) {
    kro_descriptor d = rewound();
    write_blocks(d, {100});
    ASSERT_EQ(kro_writefm(d), 0);
    write_blocks(d, {200});
    ASSERT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(tape(), "B100 FM B200 FM FM");

    char buf[512];
    const int expected[] = {100, 0, 200, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kro_read(d, buf, sizeof buf), expected[i]) << i;
    int file = -1, blk = -1;
    EXPECT_EQ(kro_get_position(d, &file, &blk), 0);
    EXPECT_EQ(file, 2);
    EXPECT_EQ(blk, 0);
}

TEST_F(ReadWriteTest, PositionOfANewDescriptorIsUnknown) {
    kro_descriptor d = open_drive();
    int file = -1, blk = -1;
    EXPECT_EQ(kro_get_position(d, &file, &blk), -1);
    EXPECT_EQ(kro_errno, KRO_ELOST);
    EXPECT_EQ(file, 0);
    EXPECT_EQ(blk, 0);
    EXPECT_EQ(kro_get_position(d, nullptr, nullptr), -1);
}

TEST_F(ReadWriteTest, ZeroByteWriteIsTheEndOfTheMedium) {
    kro_descriptor d = rewound();
    char none = 0;
    EXPECT_EQ(kro_write(d, &none, 0), 0);
    EXPECT_EQ(kro_errno, KRO_ENOSPC);
    EXPECT_STREQ(kro_get_error(nullptr), "Notice: end of tape/partition encountered");
}

TEST_F(ReadWriteTest, ReadAfterWriteReopensWhenTheEntrySaysSo) {
    kro_descriptor d = rewound();
    d->flags |= KRO_FLAG_REOPEN_R_W;
    write_blocks(d, {300});
    char buf[512];
    // The device is closed first: the owed double file mark is written and
    // backed over, so the read meets the first of them.
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 0);
    EXPECT_EQ(tape(), "B300 FM FM");
    EXPECT_EQ(d->current_file, 1);
}

TEST_F(ReadWriteTest, RefusedOnEntry) {
    kro_descriptor d = rewound();
    char buf[16] = {};
    kro_descriptor_buf closed{};
    closed.which_is_open = KRO_CLOSED_MARK;

    struct Case {
        const char *what;
        kro_descriptor d;
        void *buf;
        int code;
        const char *read_message;
    };
    const Case cases[] = {
        {"null descriptor", nullptr, buf, KRO_EFAULT, "kro_read called with NULL kro_descriptor\n"},
        {"null buffer", d, nullptr, KRO_EFAULT, "kro_read called with NULL data buffer pointer\n"},
        {"closed descriptor", &closed, buf, KRO_EFAULT,
         "kro_read: called with closed kro descriptor"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kro_read(c.d, c.buf, 16), -1) << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what;
        EXPECT_STREQ(kro_get_error(nullptr), c.read_message) << c.what;
        EXPECT_EQ(kro_write(c.d, c.buf, 16), -1) << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what;
    }

    d->async_pid = 4242;
    EXPECT_EQ(kro_write(d, buf, 16), -1);
    EXPECT_EQ(kro_errno, KRO_EBUSY);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_write: Returning KRO_EBUSY because an asynchronous operation is still "
                 "pending, pid 4242");
    d->async_pid = 0;
    EXPECT_EQ(tape(), "");
}

TEST_F(ReadWriteTest, BlankTapeLatchesUntilAFileMarkSkip) {
    kro_descriptor d = rewound();
    write_blocks(d, {64});
    ASSERT_EQ(kro_rewind(d), 0);
    char buf[128];
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 64);
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 0);  // first file mark
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 0);  // second file mark
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 0);  // the driver's end of data, once
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1); // blank tape behind them
    EXPECT_EQ(kro_errno, KRO_EBLANK);
    EXPECT_EQ(d->unrecovered_error, 1);
    EXPECT_EQ(d->nharderrors, 1);
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_EUNRECOVERED);
    EXPECT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 64);
}

// A block longer than the buffer is passed over whole by the driver and
// by a SCSI read alike: it counts as read, so the next read and the
// position agree with the tape.
TEST_F(ReadWriteTest, BlockLongerThanTheBufferCountsAsRead) {
    struct Case {
        const char *route;
        long scsi_ops;
        int code;
    };
    const Case cases[] = {
        {"tape driver", 0, KRO_ENOMEM},
        {"SCSI", KRO_OP_READ, KRO_ERANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        fresh_drive();
        kro_descriptor d = rewound();
        write_blocks(d, {100, 50});
        ASSERT_EQ(kro_rewind(d), 0);
        d->scsi_ops |= c.scsi_ops;
        char buf[100];
        EXPECT_EQ(kro_read(d, buf, 99), -1);
        EXPECT_EQ(kro_errno, c.code) << kro_get_error(nullptr);
        int file = -1, blk = -1;
        EXPECT_EQ(kro_get_position(d, &file, &blk), 0);
        EXPECT_EQ(blk, 1);
        EXPECT_EQ(kro_read(d, buf, sizeof buf), 50);
        EXPECT_EQ(d->current_block, 2);
    }
}

TEST_F(ReadWriteTest, HardReadErrorKeepsThePosition) {
    kro_descriptor d = rewound();
    write_blocks(d, {10, 20, 30});
    ASSERT_EQ(kro_rewind(d), 0);
    set("read-error=0,1");
    char buf[64];
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 10);
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1);
    // The driver's EIO away from the end of the data is a hard error, not
    // blank tape; a read failure leaves the position known.
    EXPECT_EQ(kro_errno, KRO_EIO);
    EXPECT_EQ(d->nharderrors, 1);
    EXPECT_EQ(d->current_valid, 1);
    EXPECT_EQ(d->unrecovered_error, 0);
}

TEST_F(ReadWriteTest, HardWriteErrorLosesNoAcknowledgedBlock) {
    kro_descriptor d = rewound();
    set("write-error=0,2");
    write_blocks(d, {10, 20});
    const auto b = block(30);
    EXPECT_EQ(kro_write(d, b.data(), 30), -1);
    EXPECT_EQ(kro_errno, KRO_EIO);
    EXPECT_EQ(d->unrecovered_error, 1);
    EXPECT_EQ(d->current_valid, 0);
    EXPECT_EQ(d->nharderrors, 1);
    EXPECT_EQ(kro_write(d, b.data(), 30), -1);
    EXPECT_EQ(kro_errno, KRO_EUNRECOVERED);

    set("write-error=none");
    ASSERT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(tape().rfind("B10 B20", 0), 0u) << tape();
    char buf[64];
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 10);
    EXPECT_EQ(kro_read(d, buf, sizeof buf), 20);
}

TEST_F(ReadWriteTest, EndOfMediumIsAZeroByteWriteThatKeepsThePlace) {
    struct Case {
        const char *what;
        bool earlier_file; // a file mark stands before the data being written
    };
    for (const Case &c : {Case{"one file", false}, Case{"second file", true}}) {
        fresh_drive();
        kro_descriptor d = rewound();
        if (c.earlier_file) {
            write_blocks(d, {500});
            ASSERT_EQ(kro_writefm(d), 0);
        }
        set(c.earlier_file ? "early-warning=3000" : "early-warning=2500");
        write_blocks(d, {1000, 1000, 1000}); // the third reaches the warning and is kept
        const auto b = block(1000, 'x');
        // The driver refuses the next one; the drive's statistics show the
        // end of the medium, which is reported as a write of nothing.
        EXPECT_EQ(kro_write(d, b.data(), 1000), 0) << c.what;
        EXPECT_EQ(kro_errno, KRO_ENOSPC) << c.what;
        EXPECT_STREQ(kro_get_error(nullptr), "Notice: end of tape/partition encountered");
        EXPECT_EQ(d->unrecovered_error, 0) << c.what;
        // A trailer goes after the data, not over it.
        EXPECT_EQ(kro_write(d, b.data(), 1000), 1000) << c.what << ": " << kro_get_error(nullptr);
        EXPECT_EQ(kro_rewind(d), 0);
        EXPECT_EQ(tape(), c.earlier_file ? "B500 FM B1000 B1000 B1000 B1000 FM FM"
                                         : "B1000 B1000 B1000 B1000 FM FM")
            << c.what;
    }
}

} // namespace
