// Partitions of the virtual drive, made through st or MODE SELECT and used
// through st and LOCATE.
#include "vdrive_fixture.h"

#include <scsi/sg.h>

namespace {

using kro::testing::VDriveTest;

class Partitions : public VDriveTest {
  protected:
    void SetUp() override {
        VDriveTest::SetUp();
        create("partition", 1, 100);
    }
    // One command through sg1; returns the data in and the sense key (-1: GOOD).
    int scsi(std::vector<uint8_t> cdb, std::vector<uint8_t> out, std::vector<uint8_t> &in) {
        int sg = open_node("/dev/sg1", O_RDWR);
        std::vector<uint8_t> req(sizeof(sg_header));
        sg_header h{};
        h.reply_len = sizeof(sg_header) + 256; // the header counts
        std::memcpy(req.data(), &h, sizeof h);
        req.insert(req.end(), cdb.begin(), cdb.end());
        req.insert(req.end(), out.begin(), out.end());
        EXPECT_EQ(kro::device::write(sg, req.data(), req.size()), static_cast<ssize_t>(req.size()));
        std::vector<uint8_t> buf(sizeof(sg_header) + 256);
        EXPECT_EQ(kro::device::read(sg, buf.data(), buf.size()), static_cast<ssize_t>(buf.size()));
        std::memcpy(&h, buf.data(), sizeof h);
        in.assign(buf.begin() + sizeof h, buf.end());
        close_node(sg);
        return h.target_status ? h.sense_buffer[2] & 0x0F : -1;
    }
};

TEST_F(Partitions, MakeSwitchAndLocate) {
    int fd0 = open_node("/dev/nst0");
    EXPECT_EQ(mtop(fd0, MTMKPART, 10), -1); // this model has no partitions
    EXPECT_EQ(errno, EIO);

    int fd = open_node("/dev/nst1");
    ASSERT_EQ(mtop(fd, MTMKPART, 10), 0);
    std::vector<uint8_t> in;
    ASSERT_EQ(scsi({0x1A, 0x08, 0x11, 0, 255, 0}, {}, in), -1);
    // page 0x11: one additional partition defined, sizes 90 and 10 MB
    EXPECT_EQ(in[4], 0x11);
    EXPECT_EQ(in[7], 1);
    EXPECT_EQ((in[12] << 8) | in[13], 90);
    EXPECT_EQ((in[14] << 8) | in[15], 10);

    char b[16] = "p1";
    ASSERT_EQ(mtop(fd, MTSETPART, 1), 0);
    ASSERT_EQ(kro::device::write(fd, b, sizeof b), 16);
    ASSERT_EQ(mtop(fd, MTWEOF, 1), 0);
    EXPECT_EQ(status(fd).mt_resid, 1);
    EXPECT_EQ(mtop(fd, MTSETPART, 2), -1);
    ASSERT_EQ(mtop(fd, MTSETPART, 0), 0);
    EXPECT_EQ(kro::device::read(fd, b, sizeof b), -1); // partition 0 is empty
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(close_node(fd), 0);

    // LOCATE with change of partition, then READ POSITION.
    ASSERT_EQ(scsi({0x2B, 0x02, 0, 0, 0, 0, 1, 0, 1, 0}, {}, in), -1);
    ASSERT_EQ(scsi({0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, in), -1);
    EXPECT_EQ(in[1], 1);
    EXPECT_EQ(in[7], 1);

    // MODE SELECT of page 0x11 back to one partition wipes the tape.
    std::vector<uint8_t> sel = {0, 0, 0x10, 0, 0x11, 6, 1, 0, 0x30, 0, 0, 0};
    ASSERT_EQ(scsi({0x15, 0x10, 0, 0, static_cast<uint8_t>(sel.size()), 0}, sel, in), -1);
    ASSERT_EQ(scsi({0x1A, 0x08, 0x11, 0, 255, 0}, {}, in), -1);
    EXPECT_EQ(in[7], 0);
    std::vector<kro::vdrive::TapeObject> objs;
    EXPECT_NE(kro::vdrive::tape_objects(dir(), 1, 1, objs), "");
}

} // namespace
