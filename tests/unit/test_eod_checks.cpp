// The drive is asked before blank tape, the end of the medium or an empty
// drive is reported.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "kro.h"
#include "vdrive_fixture.h"

using kro::testing::Descriptor;
using kro::testing::VDriveDirTest;

namespace {

class EodChecks : public VDriveDirTest {};

TEST_F(EodChecks, SecondZeroByteReadAtTheSamePlaceIsBlankTape) {
    int n = 0;
    for (const char *persona : {"lto1", "dlt7000", "exb8505"}) {
        SCOPED_TRACE(persona);
        create(persona, n);
        build("B2048 FM", n);
        const std::string node = "/dev/nst" + std::to_string(n++);
        Descriptor d(kro_open(node.c_str(), 1));
        ASSERT_TRUE(d);
        ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);

        char buf[4096];
        EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), 2048);
        EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), 0) << kro_get_error(nullptr);
        EXPECT_EQ(kro_errno, KRO_SUCCESS);
        EXPECT_STREQ(kro_get_error(nullptr), "Ok\n"); // not what the drive queries left
        EXPECT_EQ(d->current_file, 1);
        EXPECT_EQ(d->unrecovered_error, 0);

        EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), -1);
        EXPECT_EQ(kro_errno, KRO_EBLANK) << kro_get_error(nullptr);
        EXPECT_EQ(d->unrecovered_error, 1);
        EXPECT_EQ(d->current_file, 1); // no second file mark counted

        EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), -1);
        EXPECT_EQ(kro_errno, KRO_EUNRECOVERED);
    }
}

// A descriptor opened after the last file mark, as a copy started at the
// end of a tape opens it: the tape driver answers the blank check that
// follows a file mark with one more zero-byte read, and this descriptor has
// no earlier zero-byte read to compare it with. It is the end of the data,
// not an empty file.
TEST_F(EodChecks, FirstZeroByteReadAfterTheLastFileMarkIsBlankTape) {
    create("lto1");
    build("B2048 FM FM", 0, kro::testing::Head::AtStart);
    const int fd = open_node("/dev/nst0", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mtop(fd, MTFSF, 2), 0);
    ASSERT_EQ(close_node(fd), 0);

    Descriptor d(kro_open("/dev/nst0", 1));
    ASSERT_TRUE(d);
    char buf[4096];
    EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_EBLANK) << kro_get_error(nullptr);
    EXPECT_EQ(d->current_file, 0); // no file mark counted
}

TEST_F(EodChecks, WriteAtThePhysicalEndIsAZeroByteWrite) {
    create("exb8505");
    set("early-warning=65536");
    Descriptor d(kro_open("/dev/nst0", 0));
    ASSERT_TRUE(d);
    ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
    std::vector<char> block(16384, 'y');
    int res = 0;
    int writes = 0;
    while (writes < 16 && (res = kro_write(d.get(), block.data(), 16384)) == 16384)
        ++writes;
    EXPECT_EQ(res, 0) << kro_get_error(nullptr);
    EXPECT_EQ(kro_errno, KRO_ENOSPC);
    EXPECT_STREQ(kro_get_error(nullptr), "Notice: end of tape/partition encountered");
    EXPECT_GE(writes, 4); // the blocks before the early-warning point went through
}

// The tape driver fails a read with EIO at the end of the data and at a
// medium error alike; only the first is blank tape.
TEST_F(EodChecks, ReadErrorAwayFromTheEndOfDataIsAHardError) {
    create("lto1");
    build("B1024 B1024 B1024 FM");
    set("read-error=0,1");
    Descriptor d(kro_open("/dev/nst0", 1));
    ASSERT_TRUE(d);
    ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);

    char buf[4096];
    EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), 1024);
    EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_EIO) << kro_get_error(nullptr);
    EXPECT_EQ(d->unrecovered_error, 0); // a read failure leaves the position known

    // A tape whose data simply ends (no file mark) is blank tape after it.
    set("read-error=none");
    ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(kro_read(d.get(), buf, sizeof buf), 1024) << i;
    EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), 0); // the driver's file mark
    EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_EBLANK) << kro_get_error(nullptr);
}

TEST_F(EodChecks, ReadPastDataWithoutFileMarkIsBlankTape) {
    create("lto1");
    build("B512"); // the data ends without a file mark
    Descriptor d(kro_open("/dev/nst0", 1));
    ASSERT_TRUE(d);
    ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
    char buf[4096];
    EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), 512);
    EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_EBLANK) << kro_get_error(nullptr);
}

// Through st alone a blank check away from a file mark looks like a medium
// error; the drive is asked through its generic-SCSI node, and without one
// the answer stays a hard error.
TEST_F(EodChecks, BlankTapeFromTheBeginningIsBlankTapeWhenTheDriveSaysSo) {
    struct Case {
        const char *name;
        bool generic_node;
        int code;
        char position_known;
    };
    const Case cases[] = {
        {"the drive answers blank check", true, KRO_EBLANK, 1},
        {"no generic-SCSI node to ask", false, KRO_EIO, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        create("lto1");
        Descriptor d(kro_open("/dev/nst0", 1));
        ASSERT_TRUE(d);
        ASSERT_EQ(kro_rewind(d.get()), 0) << kro_get_error(nullptr);
        if (!c.generic_node)
            for (kro_devinfo &row : d->devinfo)
                row.passthru = 0;
        char buf[4096];
        EXPECT_EQ(kro_read(d.get(), buf, sizeof buf), -1);
        EXPECT_EQ(kro_errno, c.code) << kro_get_error(nullptr);
        EXPECT_EQ(d->current_valid, c.position_known);
        EXPECT_EQ(d->current_block, 0);
    }
}

TEST_F(EodChecks, RewindWithoutTapeIsNoTape) {
    create("lto1");
    Descriptor d(kro_open("/dev/nst0", 0));
    ASSERT_TRUE(d);
    set("unload");
    EXPECT_EQ(kro_rewind(d.get()), -1);
    EXPECT_EQ(kro_errno, KRO_ENOTAPE) << kro_get_error(nullptr);
}

} // namespace
