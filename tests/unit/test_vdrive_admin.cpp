// The programmatic side of the virtual drive: `show` text of a written
// tape, tape comparison, creation limits, and the tests' tape notation.
#include "vdrive_fixture.h"

namespace {

using kro::testing::VDriveTest;

class Admin : public VDriveTest {};

// The notation has ten objects, so the position after the last is object 10; file 1's size range
// spans B512 and B8192, 512 + 8192 = 8704 bytes.
TEST_F(Admin, ShowSummarisesFilesPositionAndState) {
    build("B1024 B1024 B1024 FM B512 B8192 FM FM B100 FM");
    std::string text;
    ASSERT_EQ(kro::vdrive::describe_drive(dir(), 0, text), "");
    EXPECT_EQ(text, "drive 0: KRO VDRIVE 0100 serial VD000000, 1024 MB\n"
                    "file 0: 3 blocks of 1024 bytes, file mark\n"
                    "file 1: 2 blocks of 512 to 8192 bytes (8704 bytes), file mark\n"
                    "file 2: 0 blocks, file mark\n"
                    "file 3: 1 block of 100 bytes, file mark\n"
                    "file 4: 0 blocks, end of data\n"
                    "position: partition 0, file 4, block 0 (object 10)\n"
                    "st: file 4, block 0, idle, after file mark\n"
                    "state: loaded, writable, variable blocks, density 0x13, compression off\n"
                    "faults: none\n");
}

TEST_F(Admin, CompareTapes) {
    // The fixture already holds drive 0, so only drive 1 needs creating for the second tape.
    ASSERT_EQ(kro::vdrive::create_drive(dir(), 1), "");
    build("B10 FM B20 FM");
    build("B10 FM B20 FM", 1);
    bool equal = false;
    ASSERT_EQ(kro::vdrive::compare_tapes(dir(), 0, dir(), 1, equal), "");
    EXPECT_TRUE(equal);
    // A single block length differing, 21 against 20, must make the tapes unequal.
    build("B10 FM B21 FM", 1);
    ASSERT_EQ(kro::vdrive::compare_tapes(dir(), 0, dir(), 1, equal), "");
    EXPECT_FALSE(equal);
    // Drive 7 was never created, so the comparison reports an error instead of a result.
    EXPECT_NE(kro::vdrive::compare_tapes(dir(), 0, dir(), 7, equal), "");
}

TEST_F(Admin, CreateAndRemoveRules) {
    EXPECT_EQ(kro::vdrive::create_drive(dir(), 0), "drive 0 already exists in " + dir());
    EXPECT_EQ(kro::vdrive::create_drive(dir(), 1, persona("nonesuch")), "unknown persona nonesuch");
    // Holding drive 0's node open keeps its removal refused as busy until the node is closed.
    int fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kro::vdrive::remove_drive(dir(), 0), "drive 0 in " + dir() + " is busy");
    close_node(fd);
    EXPECT_EQ(kro::vdrive::remove_drive(dir(), 0), "");
    // The list starts non-empty so that an empty result shows list_drives replaced it rather than
    // appending.
    std::vector<int> numbers{99};
    EXPECT_EQ(kro::vdrive::list_drives(dir(), numbers), "");
    EXPECT_TRUE(numbers.empty());
}

// Every test builds tapes from the notation: each one built over the last
// must draw back as written, bytes included, whatever stood there before.
TEST_F(Admin, TapesBuiltFromTheNotationDrawBackAsWritten) {
    // The empty tape and a lone file mark must round-trip too.
    for (const char *notation : {"B2048 FM B100 FM", "B10 FM B20 B30", "FM", "", "B1"}) {
        build(notation);
        EXPECT_EQ(tape(), notation);
    }
    build("FM B300 B5");
    std::vector<uint8_t> bytes;
    // Counting the leading file mark as object 0, object 2 is the 5-byte block.
    ASSERT_EQ(kro::vdrive::block_data(dir(), 0, 0, 2, bytes), "");
    const auto expected = kro::testing::block(5, 2);
    EXPECT_EQ(bytes, std::vector<uint8_t>(expected.begin(), expected.end()));
    // An unknown token and a zero-length block are both refused with a message.
    EXPECT_NE(kro::testing::build_tape("/dev/nst0", "B10 F"), "");
    EXPECT_NE(kro::testing::build_tape("/dev/nst0", "B0"), "");
}

} // namespace
