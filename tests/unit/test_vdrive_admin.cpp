// The programmatic side of the virtual drive: `show` text of a written
// tape, tape comparison, and creation limits.
#include "vdrive_support.h"

namespace {

using vdtest::VdriveTest;

class Admin : public VdriveTest {
  protected:
    void write_tape(const char *node, std::vector<int> sizes_and_marks) {
        int fd = open_node(node);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(mtop(fd, MTREW, 1), 0);
        for (int n : sizes_and_marks) {
            if (n == 0) {
                ASSERT_EQ(mtop(fd, MTWEOF, 1), 0);
                continue;
            }
            std::vector<char> b(static_cast<size_t>(n), static_cast<char>(n));
            ASSERT_EQ(kro::device::write(fd, b.data(), b.size()), n);
        }
        ASSERT_EQ(close_node(fd), 0);
    }
};

TEST_F(Admin, ShowSummarisesFilesPositionAndState) {
    write_tape("/dev/nst0", {1024, 1024, 1024, 0, 512, 8192, 0, 0, 100});
    std::string text;
    ASSERT_EQ(kro::vdrive::describe_drive(dir_.path(), 0, text), "");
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
    ASSERT_EQ(kro::vdrive::create_drive(dir_.path(), 1), "");
    write_tape("/dev/nst0", {10, 0, 20});
    write_tape("/dev/nst1", {10, 0, 20});
    bool equal = false;
    ASSERT_EQ(kro::vdrive::compare_tapes(dir_.path(), 0, dir_.path(), 1, equal), "");
    EXPECT_TRUE(equal);
    write_tape("/dev/nst1", {10, 0, 21});
    ASSERT_EQ(kro::vdrive::compare_tapes(dir_.path(), 0, dir_.path(), 1, equal), "");
    EXPECT_FALSE(equal);
    EXPECT_NE(kro::vdrive::compare_tapes(dir_.path(), 0, dir_.path(), 7, equal), "");
}

TEST_F(Admin, CreateAndRemoveRules) {
    EXPECT_EQ(kro::vdrive::create_drive(dir_.path(), 0),
              "drive 0 already exists in " + dir_.path());
    kro::vdrive::CreateOptions odd;
    odd.persona = "nonesuch";
    EXPECT_EQ(kro::vdrive::create_drive(dir_.path(), 1, odd), "unknown persona nonesuch");
    int fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kro::vdrive::remove_drive(dir_.path(), 0), "drive 0 in " + dir_.path() + " is busy");
    close_node(fd);
    EXPECT_EQ(kro::vdrive::remove_drive(dir_.path(), 0), "");
    std::vector<int> numbers{99};
    EXPECT_EQ(kro::vdrive::list_drives(dir_.path(), numbers), "");
    EXPECT_TRUE(numbers.empty());
}

} // namespace
