// The generic SCSI node of the virtual drive: the sg_header reply and the
// v3 header (SG_IO, write()/read()) as the Linux driver fills them, and the
// stream commands the library sends.
#include "vdrive_fixture.h"

#include <scsi/sg.h>

#include <array>

namespace {

using kro::testing::Head;
using kro::testing::VDriveTest;

std::vector<uint8_t> block_bytes(int length, int serial) {
    const std::vector<char> b = kro::testing::block(length, serial);
    return {b.begin(), b.end()};
}

struct Reply {
    ssize_t wrote = 0;
    ssize_t got = 0;
    sg_header h{};
    std::vector<uint8_t> data;
    std::vector<uint8_t> sense() const { return {h.sense_buffer, h.sense_buffer + 16}; }
};

class Sg : public VDriveTest {
  protected:
    void SetUp() override {
        VDriveTest::SetUp();
        sg_ = open_node("/dev/sg0", O_RDWR);
        ASSERT_GE(sg_, 0);
    }
    // One command with room for `data_in` bytes of reply data.
    Reply send(std::vector<uint8_t> cdb, int data_in = 256, std::vector<uint8_t> out = {}) {
        return send_raw(cdb, static_cast<int>(sizeof(sg_header)) + data_in, out);
    }
    Reply send_raw(std::vector<uint8_t> cdb, int reply_len, std::vector<uint8_t> out = {},
                   size_t read_count = 8192) {
        const ssize_t wrote = submit(sg_, cdb, reply_len, out);
        Reply r = collect(sg_, read_count);
        r.wrote = wrote;
        return r;
    }
    // The two halves of a command, for commands queued on a node.
    static ssize_t submit(int fd, const std::vector<uint8_t> &cdb, int reply_len,
                          const std::vector<uint8_t> &out = {}) {
        std::vector<uint8_t> req(sizeof(sg_header));
        sg_header h{};
        h.reply_len = reply_len;
        h.twelve_byte = cdb.size() == 12;
        std::memcpy(req.data(), &h, sizeof h);
        req.insert(req.end(), cdb.begin(), cdb.end());
        req.insert(req.end(), out.begin(), out.end());
        return kro::device::write(fd, req.data(), req.size());
    }
    static Reply collect(int fd, size_t read_count = 8192) {
        Reply r;
        std::vector<uint8_t> buf(read_count);
        r.got = kro::device::read(fd, buf.data(), buf.size());
        if (r.got >= static_cast<ssize_t>(sizeof(sg_header))) {
            std::memcpy(&r.h, buf.data(), sizeof r.h);
            r.data.assign(buf.begin() + sizeof(sg_header), buf.begin() + r.got);
        }
        return r;
    }
    void expect_good(const Reply &r) {
        EXPECT_EQ(r.h.result, 0);
        EXPECT_EQ(r.h.target_status, 0u);
        EXPECT_EQ(r.h.driver_status, 0u);
    }
    void expect_check(const Reply &r, std::vector<uint8_t> sense_start, uint8_t asc, uint8_t ascq) {
        EXPECT_EQ(r.h.result, 0);         // a check condition is no transport failure
        EXPECT_EQ(r.h.target_status, 1u); // CHECK CONDITION (0x02) >> 1
        EXPECT_EQ(r.h.driver_status, 8u); // sense present
        std::vector<uint8_t> s = r.sense();
        EXPECT_EQ(
            std::vector<uint8_t>(s.begin(), s.begin() + static_cast<long>(sense_start.size())),
            sense_start);
        EXPECT_EQ(s[12], asc);
        EXPECT_EQ(s[13], ascq);
    }
    int sg_ = -1;
};

// reply_len counts the 36-byte header; read() returns min(count, reply_len)
// bytes whatever the device sent.
TEST_F(Sg, ReplyLengthCountsTheHeader) {
    struct Case {
        int reply_len;
        size_t read_count;
        ssize_t got;
    };
    const Case cases[] = {
        {36, 8192, 36},      // no data in
        {8156, 8192, 8156},  // 8120 data bytes, not 8156
        {36 + 56, 8192, 92}, // INQUIRY's 56 bytes whole
        {36 + 56, 64, 64},   // a read shorter than the reply
        {32, 8192, 32},      // less than a header
    };
    for (const Case &c : cases) {
        Reply r = send_raw({0x12, 0, 0, 0, 56, 0}, c.reply_len, {}, c.read_count);
        EXPECT_EQ(r.wrote, 36 + 6) << c.reply_len;
        EXPECT_EQ(r.got, c.got) << c.reply_len << " " << c.read_count;
    }
    Reply inquiry = send_raw({0x12, 0, 0, 0, 56, 0}, 36 + 56);
    expect_good(inquiry);
    EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 16), "KRO     ");
}

TEST_F(Sg, UnknownOpcodeAndBadFieldAreIllegalRequests) {
    expect_check(send({0x02, 0, 0, 0, 0, 0}), {0x70, 0x00, 0x05}, 0x20, 0x00);
    expect_check(send({0x12, 0x00, 0x80, 0, 36, 0}), {0x70, 0x00, 0x05}, 0x24,
                 0x00); // page without EVPD
    expect_check(send({0x11, 0x02, 0, 0, 1, 0}), {0x70, 0x00, 0x05}, 0x24,
                 0x00); // SPACE sequential marks
}

TEST_F(Sg, ReadSixSenseAtShortLongBlocksFilemarkAndEnd) {
    build("B1024 FM", 0, Head::AtStart);
    Reply longer = send({0x08, 0, 0, 0x10, 0x00, 0}, 4096);
    EXPECT_EQ(longer.got, 36 + 4096);
    // VALID, ILI, INFORMATION +3072 (requested - actual), additional length 10
    expect_check(longer, {0xF0, 0x00, 0x20, 0x00, 0x00, 0x0C, 0x00, 0x0A}, 0x00, 0x00);
    EXPECT_EQ(std::memcmp(longer.data.data(), kro::testing::block(1024, 0).data(), 1024), 0);
    EXPECT_EQ(longer.data[1024], 0);

    Reply fm = send({0x08, 0, 0, 0x10, 0x00, 0}, 4096);
    // VALID, Filemark, INFORMATION = the requested length, ASCQ 01
    expect_check(fm, {0xF0, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x0A}, 0x00, 0x01);

    Reply eod = send({0x08, 0, 0, 0x10, 0x00, 0}, 4096);
    // VALID, BLANK CHECK, END-OF-DATA DETECTED
    expect_check(eod, {0xF0, 0x00, 0x08, 0x00, 0x00, 0x10, 0x00, 0x0A}, 0x00, 0x05);

    send({0x01, 0, 0, 0, 0, 0});
    Reply shorter = send({0x08, 0, 0, 0x02, 0x00, 0}, 512);
    // INFORMATION -512: the block was longer than asked
    expect_check(shorter, {0xF0, 0x00, 0x20, 0xFF, 0xFF, 0xFE, 0x00}, 0x00, 0x00);

    // The sense went out with the failing command: REQUEST SENSE finds nothing.
    Reply rs = send({0x03, 0, 0, 0, 18, 0}, 18);
    expect_good(rs);
    EXPECT_EQ(rs.data[0], 0x70);
    EXPECT_EQ(rs.data[2], 0x00);
    EXPECT_EQ(rs.data[12], 0x00);
}

TEST_F(Sg, WriteSixEarlyWarningProtectionAndEmptyDrive) {
    set("early-warning=1500");
    send({0x01, 0, 0, 0, 0, 0});
    std::vector<uint8_t> block(1000, 0x55);
    expect_good(send({0x0A, 0, 0, 0x03, 0xE8, 0}, 0, block));
    // EOM with NO SENSE: the write went through
    expect_check(send({0x0A, 0, 0, 0x03, 0xE8, 0}, 0, block), {0xF0, 0x00, 0x40}, 0x00, 0x02);
    EXPECT_EQ(tape(), "B1000 B1000");

    set("protect=1");
    expect_check(send({0x0A, 0, 0, 0x03, 0xE8, 0}, 0, block), {0x70, 0x00, 0x07}, 0x27, 0x00);
    // Unloaded, the tape is still in the drive, which wants a LOAD; with
    // no tape at all there is no medium.
    set("unload");
    expect_check(send({0x00, 0, 0, 0, 0, 0}), {0x70, 0x00, 0x02}, 0x04, 0x02);
    set("not-ready=1");
    expect_check(send({0x00, 0, 0, 0, 0, 0}), {0x70, 0x00, 0x02}, 0x3A, 0x00);
}

TEST_F(Sg, BusyAndUnitAttention) {
    set("busy=1");
    Reply busy = send({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(busy.h.result, 0);
    EXPECT_EQ(busy.h.target_status, 4u); // BUSY (0x08) >> 1
    EXPECT_EQ(busy.h.driver_status, 0u);
    set("busy=0");

    set("load");
    expect_good(send({0x12, 0, 0, 0, 56, 0})); // INQUIRY does not report it
    expect_check(send({0x00, 0, 0, 0, 0, 0}), {0x70, 0x00, 0x06}, 0x28, 0x00);
    expect_good(send({0x00, 0, 0, 0, 0, 0})); // once only

    // st's open takes the attention itself, so simple use never sees it.
    set("load");
    int fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    expect_good(send({0x00, 0, 0, 0, 0, 0}));
}

TEST_F(Sg, InquiryStandardAndSerialPage) {
    Reply std_inq = send({0x12, 0, 0, 0, 56, 0});
    expect_good(std_inq);
    EXPECT_EQ(std_inq.data[0], 0x01); // sequential access
    EXPECT_EQ(std_inq.data[2], 0x02); // SCSI-2
    EXPECT_EQ(std::string(std_inq.data.begin() + 8, std_inq.data.begin() + 36),
              "KRO     VDRIVE          0100");
    Reply serial = send({0x12, 0x01, 0x80, 0, 28, 0});
    EXPECT_EQ(serial.data[1], 0x80);
    EXPECT_EQ(std::string(serial.data.begin() + 4, serial.data.begin() + 4 + serial.data[3]),
              "VD000000");
}

TEST_F(Sg, ModeSenseFollowsTheDriverSettingsAndModeSelect) {
    int fd = open_node("/dev/nst0");
    ASSERT_EQ(mtop(fd, MTSETBLK, 512), 0);
    ASSERT_EQ(mtop(fd, MTCOMPRESSION, 1), 0);
    Reply ms = send({0x1A, 0, 0, 0, 12, 0}, 12);
    // header: length 11, medium 0, buffered, descriptor length 8; descriptor: density 0x13, block
    // 512
    EXPECT_EQ(ms.data, (std::vector<uint8_t>{11, 0, 0x10, 8, 0x13, 0, 0, 0, 0, 0, 0x02, 0x00}));
    Reply p0f = send({0x1A, 0x08, 0x0F, 0, 20, 0}, 20);
    EXPECT_EQ(p0f.data[4], 0x0F);
    EXPECT_EQ(p0f.data[6] & 0x80, 0x80); // DCE
    Reply p10 = send({0x1A, 0x08, 0x10, 0, 20, 0}, 20);
    EXPECT_EQ(p10.data[18], 1); // select data compression algorithm
    expect_check(send({0x1A, 0, 0x21, 0, 20, 0}, 20), {0x70, 0, 0x05}, 0x24, 0x00);

    // MODE SELECT back to variable blocks without compression
    std::vector<uint8_t> sel = {0,    0,    0x10, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 14,
                                0x40, 0x80, 0,    0, 0, 1, 0, 0, 0, 1, 0, 0, 0,    0};
    expect_good(send({0x15, 0x10, 0, 0, static_cast<uint8_t>(sel.size()), 0}, 0, sel));
    struct mtget g = status(fd);
    EXPECT_EQ(g.mt_dsreg & MT_ST_BLKSIZE_MASK, 0);
    Reply ms2 = send({0x1A, 0x08, 0x0F, 0, 20, 0}, 20);
    EXPECT_EQ(ms2.data[6] & 0x80, 0);
}

TEST_F(Sg, LogPagesCountAndReset) {
    Reply list = send({0x4D, 0, 0x40, 0, 0, 0, 0, 0x04, 0x04, 0}, 1028);
    EXPECT_EQ(std::vector<uint8_t>(list.data.begin(), list.data.begin() + 7),
              (std::vector<uint8_t>{0x00, 0, 0, 3, 0x00, 0x02, 0x03}));
    build("B3000 B1000 FM", 0, Head::AtStart);
    Reply w = send({0x4D, 0, 0x42, 0, 0, 0, 0, 0x04, 0x04, 0}, 1028);
    // parameters 3 (4 bytes), 5 (6 bytes), 6 (4 bytes); the byte count is parameter 5's value
    ASSERT_EQ(w.data[0], 0x02);
    EXPECT_EQ(w.data[12], 0x00);
    EXPECT_EQ(w.data[13], 0x05);
    EXPECT_EQ(w.data[15], 6);
    EXPECT_EQ((w.data[20] << 8) | w.data[21], 4000);
    expect_good(send({0x4C, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    Reply after = send({0x4D, 0, 0x42, 0, 0, 0, 0, 0x04, 0x04, 0}, 1028);
    EXPECT_EQ((after.data[20] << 8) | after.data[21], 0);
}

TEST_F(Sg, PositionLocateSpaceAndFilemarks) {
    build("B10 FM B20 B20 FM", 0, Head::AtStart);
    Reply at_bot = send({0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 20);
    EXPECT_EQ(at_bot.data[0] & 0x80, 0x80);      // BOP
    expect_good(send({0x11, 0x01, 0, 0, 1, 0})); // SPACE 1 file mark
    expect_good(send({0x11, 0x00, 0, 0, 1, 0})); // SPACE 1 block
    Reply rp = send({0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 20);
    EXPECT_EQ(rp.data[0] & 0x80, 0);
    EXPECT_EQ(rp.data[7], 3); // objects from BOT: B FM B
    // SPACE 5 blocks meets the file mark: Filemark, residue 4
    expect_check(send({0x11, 0x00, 0, 0, 5, 0}), {0xF0, 0, 0x80, 0, 0, 0, 4}, 0x00, 0x01);
    // SPACE -3 file marks meets BOT: EOM, residue 1
    expect_check(send({0x11, 0x01, 0xFF, 0xFF, 0xFD, 0}), {0xF0, 0, 0x40, 0, 0, 0, 1}, 0x00, 0x04);
    expect_good(send({0x2B, 0, 0, 0, 0, 0, 2, 0, 0, 0})); // LOCATE 2
    expect_good(send({0x10, 0, 0, 0, 2, 0}));             // WRITE FILEMARKS 2
    EXPECT_EQ(tape(), "B10 FM FM FM");
    expect_check(send({0x2B, 0, 0, 0, 0, 0, 9, 0, 0, 0}), {0x70, 0, 0x48}, 0x00, 0x05);
}

// st does not see what the generic node does: its numbers and end-of-file
// state stay as they were until st itself repositions.
TEST_F(Sg, CommandsMoveTheTapeWithoutStKnowing) {
    build("B1024 FM B2048 FM", 0, Head::AtStart);
    int fd = open_node("/dev/nst0");
    expect_good(send({0x11, 0x01, 0, 0, 1, 0})); // SPACE 1 file mark
    struct mtget g = status(fd);
    EXPECT_EQ(g.mt_fileno, 0);
    EXPECT_EQ(g.mt_blkno, 0);
    EXPECT_EQ(g.mt_gstat, 0x41010000); // still BOT
    std::vector<char> buf(4096);
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), 2048); // where the tape really is
    EXPECT_EQ(status(fd).mt_blkno, 1);                              // counted on from st's view

    // At end of data st refuses a read whatever the drive has done since.
    ASSERT_EQ(mtop(fd, MTFSF, 3), -1);
    expect_good(send({0x01, 0, 0, 0, 0, 0})); // REWIND
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(status(fd).mt_gstat, 0x09010000); // EOD
    ASSERT_EQ(mtop(fd, MTREW, 1), 0);
    EXPECT_EQ(kro::device::read(fd, buf.data(), buf.size()), 1024);
}

TEST_F(Sg, LimitsAndDensities) {
    Reply lim = send({0x05, 0, 0, 0, 0, 0}, 6);
    EXPECT_EQ(lim.data, (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0, 1}));
    Reply rds = send({0x44, 0, 0, 0, 0, 0, 0, 0, 56, 0}, 56);
    EXPECT_EQ(rds.data[4], 0x13);
    EXPECT_EQ((rds.data[16] << 24) | (rds.data[17] << 16) | (rds.data[18] << 8) | rds.data[19],
              1024);
}

TEST_F(Sg, CorruptReplies) {
    set("corrupt-reply=truncate");
    Reply cut = send({0x12, 0, 0, 0, 56, 0}, 56);
    EXPECT_EQ(cut.got, 36 + 56);
    EXPECT_EQ(cut.data[8], 'K');
    EXPECT_EQ(cut.data[40], 0);
    set("corrupt-reply=garble");
    EXPECT_NE(send({0x12, 0, 0, 0, 56, 0}, 56).data[0], 0x01);

    // A block read from the tape: half of it, or every byte changed.
    build("B1000 B1000", 0, Head::AtStart);
    const std::vector<uint8_t> first = block_bytes(1000, 0);
    set("corrupt-reply=truncate");
    Reply half = send({0x08, 0, 0, 0x03, 0xE8, 0}, 1000);
    EXPECT_EQ(half.got, 36 + 1000);
    EXPECT_EQ(std::memcmp(half.data.data(), first.data(), 500), 0);
    EXPECT_EQ(half.data, [&] {
        std::vector<uint8_t> v(first.begin(), first.begin() + 500);
        v.resize(1000);
        return v;
    }());
    set("corrupt-reply=garble");
    Reply garbled = send({0x08, 0, 0, 0x03, 0xE8, 0}, 1000);
    const std::vector<uint8_t> second = block_bytes(1000, 1);
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_EQ(garbled.data[i], second[i] ^ 0x5A) << i;
}

// A node takes one command at a time until command queuing is turned on:
// a second write() before the reply is read fails with EDOM.
// A reply holds the bytes the drive read when its command ran, however
// long it waits to be read: a block rewritten through the same node in
// the meantime still comes back as it was. When another opener rewrites
// it first, the reply is lost (EIO) rather than delivered with new bytes.
TEST_F(Sg, QueuedReadRepliesKeepTheBlockAsItWas) {
    build("B4096", 0, Head::AtStart);
    const std::vector<uint8_t> old_block = block_bytes(4096, 0);
    const std::vector<uint8_t> new_block(4096, 0xEE);
    const std::vector<uint8_t> read6 = {0x08, 0, 0, 0x10, 0x00, 0};
    const std::vector<uint8_t> rewind = {0x01, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> write6 = {0x0A, 0, 0, 0x10, 0x00, 0};

    int queuing = -1;
    ASSERT_EQ(kro::device::ioctl(sg_, SG_GET_COMMAND_Q, &queuing), 0);
    EXPECT_EQ(queuing, 0);
    ASSERT_EQ(submit(sg_, read6, 36 + 4096), 42);
    errno = 0;
    EXPECT_EQ(submit(sg_, rewind, 36), -1);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(collect(sg_).data, old_block);
    send(rewind);

    queuing = 1;
    ASSERT_EQ(kro::device::ioctl(sg_, SG_SET_COMMAND_Q, &queuing), 0);
    ASSERT_EQ(submit(sg_, read6, 36 + 4096), 42);
    ASSERT_EQ(submit(sg_, rewind, 36), 42);
    ASSERT_EQ(submit(sg_, write6, 36, new_block), 42 + 4096);
    Reply before = collect(sg_);
    expect_good(before);
    EXPECT_EQ(before.data, old_block);
    expect_good(collect(sg_));
    expect_good(collect(sg_));
    send(rewind);
    EXPECT_EQ(send(read6, 4096).data, new_block);

    const int other = open_node("/dev/sg0", O_RDWR);
    ASSERT_GE(other, 0);
    send(rewind);
    ASSERT_EQ(submit(sg_, read6, 36 + 4096), 42);
    ASSERT_EQ(submit(other, rewind, 36), 42);
    expect_good(collect(other));
    ASSERT_EQ(submit(other, write6, 36, old_block), 42 + 4096);
    expect_good(collect(other));
    errno = 0;
    EXPECT_EQ(collect(sg_).got, -1);
    EXPECT_EQ(errno, EIO);
    // Reads after the rewrite see it.
    send(rewind);
    EXPECT_EQ(send(read6, 4096).data, old_block);
}

TEST_F(Sg, InterfaceErrors) {
    int t = 500;
    EXPECT_EQ(kro::device::ioctl(sg_, SG_SET_TIMEOUT, &t), 0);
    t = -1;
    EXPECT_EQ(kro::device::ioctl(sg_, SG_SET_TIMEOUT, &t), -1);
    EXPECT_EQ(errno, EIO);
    uint8_t tiny[20] = {};
    EXPECT_EQ(kro::device::write(sg_, tiny, sizeof tiny), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(kro::device::read(sg_, tiny, sizeof tiny), -1);
    EXPECT_EQ(errno, EAGAIN);
    // The tape node and the generic node of one drive may be open together.
    EXPECT_GE(open_node("/dev/nst0"), 0);
}

TEST_F(Sg, OpenModes) {
    struct Case {
        int flags;
        int error; // 0: opens
    };
    const Case cases[] = {
        {O_RDONLY | O_EXCL, EPERM}, // no exclusive lock with read-only access
        {O_RDONLY, 0},
        {O_RDWR | O_EXCL, EBUSY}, // the fixture holds the node open
    };
    for (const Case &c : cases) {
        errno = 0;
        const int fd = open_node("/dev/sg0", c.flags);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.error) << c.flags;
        if (fd >= 0)
            close_node(fd);
    }
    ASSERT_EQ(close_node(sg_), 0);
    EXPECT_GE(open_node("/dev/sg0", O_RDWR | O_EXCL), 0);
}

// The v3 interface: the header as the driver completes it.
struct V3 {
    sg_io_hdr h{};
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> data;
    std::array<uint8_t, 252> sense{};

    V3(std::vector<uint8_t> c, int direction, std::vector<uint8_t> d, unsigned char room = 252)
        : cdb(std::move(c)), data(std::move(d)) {
        h.interface_id = 'S';
        h.dxfer_direction = direction;
        h.cmd_len = static_cast<unsigned char>(cdb.size());
        h.cmdp = cdb.data();
        h.dxfer_len = static_cast<unsigned>(data.size());
        h.dxferp = data.empty() ? nullptr : data.data();
        h.mx_sb_len = room;
        h.sbp = sense.data();
        h.timeout = 60000;
    }
    static V3 in(std::vector<uint8_t> c, size_t n, unsigned char room = 252) {
        return V3(std::move(c), SG_DXFER_FROM_DEV, std::vector<uint8_t>(n, 0xCC), room);
    }
};

class SgV3 : public Sg {
  protected:
    int sg_io(V3 &c) { return kro::device::ioctl(sg_, SG_IO, &c.h); }
    void expect_good(const V3 &c, int resid) {
        EXPECT_EQ(c.h.status, 0);
        EXPECT_EQ(c.h.masked_status, 0);
        EXPECT_EQ(c.h.host_status, 0);
        EXPECT_EQ(c.h.driver_status, 0);
        EXPECT_EQ(c.h.sb_len_wr, 0);
        EXPECT_EQ(c.h.resid, resid);
        EXPECT_EQ(c.h.info, 0u);
    }
    void expect_check(const V3 &c, std::vector<uint8_t> sense_start, uint8_t ascq, int resid) {
        EXPECT_EQ(c.h.status, 0x02);
        EXPECT_EQ(c.h.masked_status, 0x01);
        EXPECT_EQ(c.h.host_status, 0);
        EXPECT_EQ(c.h.driver_status, 0x08);
        EXPECT_EQ(c.h.sb_len_wr, 18);
        EXPECT_EQ(c.h.resid, resid);
        EXPECT_EQ(c.h.info & SG_INFO_CHECK, unsigned{SG_INFO_CHECK});
        EXPECT_EQ(std::vector<uint8_t>(c.sense.begin(),
                                       c.sense.begin() + static_cast<long>(sense_start.size())),
                  sense_start);
        EXPECT_EQ(c.sense[13], ascq);
    }
};

TEST_F(SgV3, SgIoRepliesAsTheKernelDoes) {
    build("B1024 FM", 0, Head::AtStart);
    V3 longer = V3::in({0x08, 0, 0, 0x10, 0x00, 0}, 4096);
    ASSERT_EQ(sg_io(longer), 0);
    // ILI, INFORMATION +3072, and the residual counts what did not come.
    expect_check(longer, {0xF0, 0x00, 0x20, 0x00, 0x00, 0x0C, 0x00, 0x0A}, 0x00, 3072);
    EXPECT_EQ(std::memcmp(longer.data.data(), kro::testing::block(1024, 0).data(), 1024), 0);
    EXPECT_EQ(longer.data[1024], 0xCC); // the caller's bytes beyond the block stay

    V3 fm = V3::in({0x08, 0, 0, 0x10, 0x00, 0}, 4096);
    ASSERT_EQ(sg_io(fm), 0);
    expect_check(fm, {0xF0, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x0A}, 0x01, 4096);
    V3 eod = V3::in({0x08, 0, 0, 0x10, 0x00, 0}, 4096);
    ASSERT_EQ(sg_io(eod), 0);
    expect_check(eod, {0xF0, 0x00, 0x08}, 0x05, 4096);

    // The sense went out with the failing command.
    V3 rs = V3::in({0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_EQ(sg_io(rs), 0);
    expect_good(rs, 0);
    EXPECT_EQ(rs.data[2], 0x00);

    // No more sense than the caller has room for.
    V3 small = V3::in({0x02, 0, 0, 0, 0, 0}, 0, 8);
    small.h.dxfer_direction = SG_DXFER_NONE;
    ASSERT_EQ(sg_io(small), 0);
    EXPECT_EQ(small.h.sb_len_wr, 8);
    EXPECT_EQ(small.sense[2], 0x05);
    EXPECT_EQ(small.sense[8], 0); // nothing past the room

    // A data-in shorter than the allocation: the residual says so.
    V3 inquiry = V3::in({0x12, 0, 0, 0, 255, 0}, 255);
    ASSERT_EQ(sg_io(inquiry), 0);
    EXPECT_GT(inquiry.h.resid, 0);
    expect_good(inquiry, inquiry.h.resid);
    EXPECT_EQ(inquiry.data[4] + 5, 255 - inquiry.h.resid); // additional length + 5
}

TEST_F(SgV3, MebibyteBlocksBothWays) {
    const std::vector<uint8_t> b = block_bytes(1 << 20, 3);
    V3 w({0x0A, 0, 0x10, 0x00, 0x00, 0}, SG_DXFER_TO_DEV, b);
    ASSERT_EQ(sg_io(w), 0);
    expect_good(w, 0);
    V3 rewind({0x01, 0, 0, 0, 0, 0}, SG_DXFER_NONE, {});
    ASSERT_EQ(sg_io(rewind), 0);
    V3 r = V3::in({0x08, 0, 0x10, 0x00, 0x00, 0}, 1 << 20);
    ASSERT_EQ(sg_io(r), 0);
    expect_good(r, 0);
    EXPECT_EQ(r.data, b);
    EXPECT_EQ(tape(), "B1048576");
}

// write() of a v3 header queues the command and turns command queuing on;
// read() completes the oldest, filling its data-in buffer then.
TEST_F(SgV3, WriteAndReadQueueCommands) {
    build("B4096", 0, Head::AtStart);
    V3 r = V3::in({0x08, 0, 0, 0x10, 0x00, 0}, 4096);
    V3 rewind({0x01, 0, 0, 0, 0, 0}, SG_DXFER_NONE, {});
    ASSERT_EQ(kro::device::write(sg_, &r.h, sizeof r.h), static_cast<ssize_t>(sizeof r.h));
    ASSERT_EQ(kro::device::write(sg_, &rewind.h, sizeof rewind.h),
              static_cast<ssize_t>(sizeof rewind.h));
    int queuing = 0;
    ASSERT_EQ(kro::device::ioctl(sg_, SG_GET_COMMAND_Q, &queuing), 0);
    EXPECT_EQ(queuing, 1);
    EXPECT_EQ(r.data[0], 0xCC); // nothing delivered yet

    sg_io_hdr back{};
    errno = 0;
    EXPECT_EQ(kro::device::read(sg_, &back, sizeof back - 1), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(kro::device::read(sg_, &back, sizeof back), static_cast<ssize_t>(sizeof back));
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.resid, 0);
    EXPECT_EQ(r.data, block_bytes(4096, 0));
    ASSERT_EQ(kro::device::read(sg_, &back, sizeof back), static_cast<ssize_t>(sizeof back));
    EXPECT_EQ(back.dxfer_direction, SG_DXFER_NONE);
    EXPECT_EQ(back.status, 0);
}

TEST_F(SgV3, HeaderErrors) {
    struct Case {
        const char *what;
        void (*spoil)(sg_io_hdr &);
        int error;
    };
    const Case cases[] = {
        {"another interface id", [](sg_io_hdr &h) { h.interface_id = 'Q'; }, ENOSYS},
        {"a CDB shorter than 6 bytes", [](sg_io_hdr &h) { h.cmd_len = 4; }, EMSGSIZE},
        {"no CDB", [](sg_io_hdr &h) { h.cmdp = nullptr; }, EMSGSIZE},
        {"an unknown direction", [](sg_io_hdr &h) { h.dxfer_direction = -9; }, EINVAL},
    };
    for (const Case &c : cases) {
        V3 tur({0x00, 0, 0, 0, 0, 0}, SG_DXFER_NONE, {});
        c.spoil(tur.h);
        errno = 0;
        EXPECT_EQ(sg_io(tur), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    // A write() too short for a v3 header.
    V3 tur({0x00, 0, 0, 0, 0, 0}, SG_DXFER_NONE, {});
    errno = 0;
    EXPECT_EQ(kro::device::write(sg_, &tur.h, sizeof(sg_header)), -1);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
