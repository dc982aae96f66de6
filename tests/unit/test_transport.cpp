// The SCSI transport: the sg v3 header it fills and reads back, the sense
// interpretation of kro_scsi_check, and the refusals made before anything
// reaches the device.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kro.h"
#include "linux/sg_interface.h"
#include "transport/transport.h"
#include "sg_reply_fixtures.h"
#include "vdrive_fixture.h"

namespace {

using namespace kro::sg;
using namespace kro::scsi;

// A command of `requested` bytes completed as `c`, the device having moved
// all but `resid` of them, judged by the transport.
int finish_command(scsi_handle n, const char *op, const fixtures::Completion &c, int requested,
                   int resid = 0, bool sending = false) {
    std::uint8_t sense[max_sense_size] = {};
    const sg_io_hdr h =
        fixtures::completed(c, static_cast<unsigned>(requested), resid, sending, sense);
    return finish(n, op, take_reply(h, sense), requested, sending);
}

// A regular file as handle: any request that reached it would either fail
// at SG_IO or leave bytes in the file.
class FileHandle {
  public:
    FileHandle() {
        char path[] = "/tmp/kro_transport_XXXXXX";
        fd_ = mkstemp(path);
        unlink(path);
    }
    ~FileHandle() { close(fd_); }
    scsi_handle handle() const { return fd_; }
    off_t size() const {
        struct stat st;
        fstat(fd_, &st);
        return st.st_size;
    }

  private:
    int fd_;
};

TEST(TransportDecode, StatusSenseAndLengthFromTheCompletedHeader) {
    struct Case {
        const char *name;
        fixtures::Completion completion;
        unsigned requested;
        int resid;
        int status;
        bool sense;
        int length; // data bytes received
    };
    const Case cases[] = {
        {"good, all data", fixtures::good, 4096, 0, status_good, false, 4096},
        {"good, the device sent less", fixtures::good, 255, 159, status_good, false, 96},
        {"good, no data", fixtures::good, 0, 0, status_good, false, 0},
        {"check condition with sense", fixtures::ili_short_block, 4096, 3072,
         status_check_condition, true, 1024},
        {"nothing at end of data", fixtures::with_sense_key(0x08, 0x00, 0x05), 4096, 4096,
         status_check_condition, true, 0},
        {"busy", fixtures::busy, 0, 0, status_busy, false, 0},
        {"host time-out", fixtures::host_timeout, 512, 512, status_failed, false, 0},
        {"bus reset", fixtures::host_reset, 512, 0, status_failed, false, 512},
    };
    for (const Case &c : cases) {
        std::uint8_t sense[max_sense_size] = {};
        const Reply r =
            take_reply(fixtures::completed(c.completion, c.requested, c.resid, false, sense), sense);
        EXPECT_TRUE(r.sent) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.has_sense, c.sense) << c.name;
        EXPECT_EQ(r.length, c.length) << c.name;
        if (c.sense) {
            EXPECT_EQ(r.sense_length, 18u) << c.name;
            EXPECT_EQ(std::memcmp(r.sense.data(), c.completion.sense.data(), 18), 0) << c.name;
        }
    }
}

// The header hands the driver the caller's own buffer, the time-out and
// room for the full sense.
TEST(TransportRequest, HeaderPointsAtTheCallersBuffers) {
    struct Case {
        int cdb_len;
        bool sending;
        int data_len;
        int direction;
    };
    const Case cases[] = {
        {6, false, 255, SG_DXFER_FROM_DEV},    {10, false, 0, SG_DXFER_NONE},
        {12, false, 64, SG_DXFER_FROM_DEV},    {16, false, 32, SG_DXFER_FROM_DEV},
        {6, true, 100, SG_DXFER_TO_DEV},       {10, true, 0, SG_DXFER_NONE},
        {6, true, 1048576, SG_DXFER_TO_DEV},   {6, false, 1048576, SG_DXFER_FROM_DEV},
    };
    std::uint8_t sense[max_sense_size];
    for (const Case &c : cases) {
        std::vector<std::uint8_t> cdb(static_cast<std::size_t>(c.cdb_len), 0x5a);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.data_len), 0xa5);
        sg_io_hdr h;
        std::memset(&h, 0xee, sizeof h);
        fill_header(h, cdb, data, c.sending, 60000, sense);
        EXPECT_EQ(h.interface_id, 'S');
        EXPECT_EQ(h.dxfer_direction, c.direction) << c.cdb_len << " " << c.data_len;
        EXPECT_EQ(h.cmd_len, c.cdb_len);
        EXPECT_EQ(h.cmdp, cdb.data());
        EXPECT_EQ(h.dxfer_len, static_cast<unsigned>(c.data_len));
        if (c.data_len > 0) {
            EXPECT_EQ(h.dxferp, data.data()); // no copy of the data
        }
        EXPECT_EQ(h.sbp, sense);
        EXPECT_EQ(h.mx_sb_len, max_sense_size);
        EXPECT_EQ(h.timeout, 60000u);
        EXPECT_EQ(h.flags & SG_FLAG_DIRECT_IO, unsigned{SG_FLAG_DIRECT_IO});
        EXPECT_EQ(h.iovec_count, 0);
    }
}

TEST(TransportCommand, OversizedCommandsAreRefusedBeforeSending) {
    FileHandle file;
    unsigned char cdb[6] = {0x0A, 0, 0, 0, 0, 0};
    unsigned char data[16];
    // Longer than any tape block a 6-byte command can describe; refused
    // before the data buffer is touched.
    for (const int writeflag : {1, 0}) {
        kro_errno = KRO_SUCCESS;
        EXPECT_LT(
            kro_scsi_command(file.handle(), "write", cdb, 6, data, max_transfer + 1, 60, writeflag),
            0);
        EXPECT_EQ(kro_errno, KRO_EBLKSIZE) << writeflag;
        EXPECT_NE(std::strstr(kro_get_error(nullptr), "exceeds the largest SCSI transfer"),
                  nullptr);
        EXPECT_EQ(file.size(), 0);
    }
}

TEST(TransportCommand, NullArguments) {
    unsigned char cdb[6] = {};
    unsigned char data[4];
    EXPECT_EQ(kro_scsi_command(3, nullptr, cdb, 6, data, 4, 5, 0), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_EQ(kro_scsi_command(3, "x", nullptr, 6, data, 4, 5, 0), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_scsi_command called with NULL SCSI CDB\n");
    EXPECT_EQ(kro_scsi_command(3, "x", cdb, 6, nullptr, 4, 5, 0), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
}

// Completed commands, interpreted for a receiving command.
struct SenseCase {
    const char *name;
    fixtures::Completion completion;
    int requested;
    int resid;
    int result;
    int code;
};

void PrintTo(const SenseCase &c, std::ostream *os) { *os << c.name; }

class TransportSense : public ::testing::TestWithParam<SenseCase> {};

TEST_P(TransportSense, ResultAndCode) {
    const SenseCase &c = GetParam();
    kro_errno = KRO_SUCCESS;
    EXPECT_EQ(finish_command(1, "read", c.completion, c.requested, c.resid), c.result);
    EXPECT_EQ(kro_errno, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TransportSense,
    ::testing::Values(
        SenseCase{"good, full data", fixtures::good, 4096, 0, 4096, KRO_SUCCESS},
        SenseCase{"good, no data", fixtures::good, 0, 0, 0, KRO_SUCCESS},
        // What arrived, not what was allowed for (an INQUIRY of 255 bytes
        // answered with 96).
        SenseCase{"good, the device sent less", fixtures::good, 255, 159, 96, KRO_SUCCESS},
        SenseCase{"ILI, block shorter than the request", fixtures::ili_short_block, 4096, 3072,
                  1024, KRO_SUCCESS},
        SenseCase{"ILI, block longer than the request", fixtures::ili_long_block, 512, 0, 1024,
                  KRO_SUCCESS},
        // Residues that would make the block negative or overflow the
        // length are broken replies, never a successful negative count.
        SenseCase{"ILI, residue beyond the request", fixtures::ili_with_information(4097), 4096,
                  4096, -2, KRO_EIO},
        SenseCase{"ILI, most negative residue", fixtures::ili_with_information(0x80000000u), 4096,
                  0, -2, KRO_EIO},
        SenseCase{"Filemark", fixtures::filemark, 4096, 4096, 0, KRO_SUCCESS},
        SenseCase{"EOM", fixtures::end_of_medium, 0, 0, -2, KRO_ENOSPC},
        SenseCase{"NOT READY, no tape", fixtures::with_sense_key(0x02, 0x3a, 0x00), 512, 512, -2,
                  KRO_ENOTAPE},
        SenseCase{"MEDIUM ERROR", fixtures::with_sense_key(0x03, 0x11, 0x00), 512, 512, -2,
                  KRO_EIO},
        SenseCase{"ILLEGAL REQUEST", fixtures::with_sense_key(0x05, 0x24, 0x00), 512, 512, -2,
                  KRO_ENOTSUPPORTED},
        SenseCase{"DATA PROTECT", fixtures::with_sense_key(0x07, 0x27, 0x00), 0, 0, -2, KRO_EROFS},
        SenseCase{"BLANK CHECK", fixtures::with_sense_key(0x08, 0x00, 0x05), 512, 512, -2,
                  KRO_EBLANK},
        SenseCase{"NO SENSE without Valid", fixtures::with_sense_key(0x00, 0x00, 0x00), 512, 0,
                  512, KRO_SUCCESS},
        SenseCase{"BUSY", fixtures::busy, 0, 0, -4, KRO_EBUSY},
        SenseCase{"host time-out", fixtures::host_timeout, 0, 0, -255, KRO_ENXIO},
        SenseCase{"bus reset", fixtures::host_reset, 0, 0, -255, KRO_ENXIO}),
    [](const ::testing::TestParamInfo<SenseCase> &info) {
        std::string s = info.param.name;
        for (char &ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return s;
    });

// All 18 bytes of the reply's sense reach kro_sensebuf, the sense-key
// specific bytes too.
TEST(TransportSense, SenseComesFromTheFailingReply) {
    fixtures::Sense field_pointer = fixtures::with_sense_key(0x05, 0x24, 0x00).sense;
    field_pointer[15] = 0xc0; // SKSV, the error is in the CDB
    field_pointer[17] = 0x04; // byte 4
    std::memset(kro_sensebuf, 0x77, sizeof kro_sensebuf);
    ASSERT_EQ(finish_command(1, "read", fixtures::check_condition(field_pointer), 512, 512), -2);
    EXPECT_EQ(std::memcmp(kro_sensebuf, field_pointer.data(), 18), 0);
    EXPECT_TRUE(got_sense());
}

TEST(TransportSense, CheckMessageFormat) {
    EXPECT_EQ(finish_command(1, "write", fixtures::with_sense_key(0x07, 0x27, 0x00), 0, 0, true),
              -2);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_scsi_command: write command returned  a 2, \nrequest sense data: \n"
                 "700007000000000a0000000027000000\n");
}

TEST(TransportSense, StoredSenseAnswersAShortRequestSense) {
    FileHandle file;
    finish_command(file.handle(), "read", fixtures::with_sense_key(0x03, 0x11, 0x00), 0);
    ASSERT_TRUE(got_sense());

    unsigned char request_sense[6] = {0x03, 0, 0, 0, 14, 0};
    unsigned char sense[14] = {};
    // Answered without the device (the file handle would refuse SG_IO).
    EXPECT_EQ(kro_scsi_command(file.handle(), "sense", request_sense, 6, sense, 14, 5, 0), 14);
    EXPECT_EQ(sense[2], 0x03);
    EXPECT_EQ(sense[12], 0x11);
    EXPECT_FALSE(got_sense());

    // Handed out once only: the next one goes to the device.
    EXPECT_EQ(kro_scsi_command(file.handle(), "sense", request_sense, 6, sense, 14, 5, 0), -1);

    // 16 bytes or more always go to the device.
    finish_command(file.handle(), "read", fixtures::with_sense_key(0x03, 0x11, 0x00), 0);
    unsigned char long_sense[18];
    request_sense[4] = 18;
    EXPECT_EQ(kro_scsi_command(file.handle(), "sense", request_sense, 6, long_sense, 18, 5, 0), -1);
}

TEST(TransportCheck, ZeroHandleFollowsTheCurrentCode) {
    kro_errno = KRO_SUCCESS;
    EXPECT_EQ(kro_scsi_check(0, "x", 2, 77), 77);
    kro_errno = KRO_EIO;
    EXPECT_EQ(kro_scsi_check(0, "x", 2, 77), -2);
}

TEST(TransportCdb, TransferLengthIs24BitBigEndian) {
    unsigned char cdb[6] = {0x11, 0x01, 0, 0, 0, 0};
    kro_set_transfer_length(cdb, -3);
    const unsigned char back3[6] = {0x11, 0x01, 0xff, 0xff, 0xfd, 0x00};
    EXPECT_EQ(std::memcmp(cdb, back3, 6), 0);
    kro_set_transfer_length(cdb, 0x01234567);
    EXPECT_EQ(cdb[2], 0x23);
    EXPECT_EQ(cdb[3], 0x45);
    EXPECT_EQ(cdb[4], 0x67);
}

} // namespace

// ---- Through a virtual drive ---------------------------------------------

namespace {

class TransportDrive : public kro::testing::VDriveTest {
  protected:
    // A descriptor at the beginning of the tape whose reads and writes go
    // through SCSI.
    kro_descriptor scsi_drive() {
        kro_descriptor d = open_drive();
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        d->scsi_ops |= KRO_OP_READ | KRO_OP_WRITE;
        return d;
    }

    int scsi_read(kro_descriptor d, int len, std::vector<unsigned char> &buf) {
        buf.assign(static_cast<std::size_t>(len), 0xcc);
        unsigned char cdb[6] = {0x08, 0, 0, 0, 0, 0};
        kro_set_transfer_length(cdb, len);
        return kro_do_scsi_command(d, "read", cdb, 6, buf.data(), len, 60, 0);
    }
};

TEST_F(TransportDrive, ReadsAndFileMarks) {
    kro_descriptor d = scsi_drive();
    const auto b1 = kro::testing::block(1024), b2 = kro::testing::block(1024, 'k');
    ASSERT_EQ(kro_write(d, b1.data(), 1024), 1024) << kro_get_error(nullptr);
    ASSERT_EQ(kro_write(d, b2.data(), 1024), 1024) << kro_get_error(nullptr);
    ASSERT_EQ(kro_write2fm(d), 0) << kro_get_error(nullptr);
    ASSERT_EQ(tape(), "B1024 B1024 FM FM");
    ASSERT_EQ(kro_rewind(d), 0);

    std::vector<unsigned char> buf;
    // A request longer than the block: ILI, positive residue.
    EXPECT_EQ(scsi_read(d, 4096, buf), 1024);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    EXPECT_EQ(std::memcmp(buf.data(), b1.data(), 1024), 0);
    // Shorter: ILI, negative residue; the true block length comes back.
    EXPECT_EQ(scsi_read(d, 512, buf), 1024);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    EXPECT_EQ(std::memcmp(buf.data(), b2.data(), 512), 0);
    EXPECT_EQ(buf.size(), 512u);
    // The file mark.
    EXPECT_EQ(scsi_read(d, 4096, buf), 0);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);

    // The drive cleared its sense when it delivered it with the reply: the
    // error's sense is the reply's own.
    unsigned char request_sense[6] = {0x03, 0, 0, 0, 18, 0};
    unsigned char sense[18];
    ASSERT_EQ(kro_do_scsi_command(d, "sense", request_sense, 6, sense, 18, 5, 0), 18);
    EXPECT_EQ(sense[2] & 0x0f, 0);
    EXPECT_EQ(sense[2] & 0x80, 0);
    EXPECT_EQ(kro_sensebuf[2], 0x80); // Filemark, from the failing read
}

// A node that is not a generic SCSI device takes no command, and nothing
// is written into it. The library never picks one for a drive: where the
// device tree cannot be read, a pass-through row naming another node is
// refused before anything goes out, with a code and the node's name.
TEST_F(TransportDrive, ANodeThatTakesNoScsiCommandsIsAFailureWithACode) {
    ASSERT_EQ(kro::vdrive::write_host_layout(dir(), {.disks = 0, .sysfs = false, .sg = true}), "");
    kro_descriptor d = scsi_drive();
    const std::string plain = dir() + "/not-a-scsi-device";
    std::ofstream(plain) << "x";
    std::free(d->devinfo[1].device_name);
    d->devinfo[1].device_name = strdup(plain.c_str());
    char buf[64];
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_ENODEV);
    EXPECT_NE(std::string(kro_get_error(nullptr)).find(plain + " is not the generic SCSI node"),
              std::string::npos)
        << kro_get_error(nullptr);
    std::ifstream in(plain);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");

    FileHandle file;
    unsigned char cdb[6] = {0x08, 0, 0, 0, 64, 0};
    EXPECT_EQ(kro_scsi_command(file.handle(), "read", cdb, 6,
                               reinterpret_cast<unsigned char *>(buf), 64, 60, 0),
              -1);
    EXPECT_EQ(kro_errno, KRO_ENOTTAPE);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_scsi_command: read command: the device takes no "
                                         "SCSI commands: Inappropriate ioctl for device\n");
    EXPECT_EQ(file.size(), 0);
    // A negative time-out is refused before anything is sent.
    EXPECT_EQ(kro_scsi_command(file.handle(), "read", cdb, 6,
                               reinterpret_cast<unsigned char *>(buf), 64, -1, 0),
              -1);
    EXPECT_EQ(kro_errno, KRO_EIO);
}

// Blocks of the sizes tapes are written with go through SCSI whole, both ways.
TEST_F(TransportDrive, RealBlockSizesBothWays) {
    kro_descriptor d = scsi_drive();
    const int sizes[] = {8192, 32768, 262144, 1048576};
    for (const int size : sizes) {
        const auto b = kro::testing::block(size, static_cast<char>('a' + size % 7));
        ASSERT_EQ(kro_write(d, b.data(), size), size) << size << ": " << kro_get_error(nullptr);
    }
    ASSERT_EQ(kro_rewind(d), 0);
    std::vector<char> in(1048576 + 4096);
    for (const int size : sizes) {
        const auto b = kro::testing::block(size, static_cast<char>('a' + size % 7));
        ASSERT_EQ(kro_read(d, in.data(), static_cast<int>(in.size())), size)
            << size << ": " << kro_get_error(nullptr);
        EXPECT_EQ(std::memcmp(in.data(), b.data(), static_cast<std::size_t>(size)), 0) << size;
    }
    EXPECT_EQ(tape(), "B8192 B32768 B262144 B1048576 FM FM");
}

TEST_F(TransportDrive, LongBlockThroughKroReadIsNotPassedOffAsRead) {
    kro_descriptor d = scsi_drive();
    const auto b = kro::testing::block(1024);
    ASSERT_EQ(kro_write(d, b.data(), 1024), 1024);
    ASSERT_EQ(kro_rewind(d), 0);
    char small[512];
    EXPECT_EQ(kro_read(d, small, sizeof small), -1);
    EXPECT_EQ(kro_errno, KRO_ERANGE);
}

TEST_F(TransportDrive, SenseKeysAndStatus) {
    struct Case {
        const char *what;
        bool with_block; // one block on the tape, at the beginning
        const char *setting;
        bool write;
        int result;
        int code;
    };
    const Case cases[] = {
        {"blank tape", false, nullptr, false, -2, KRO_EBLANK},
        {"write-protected tape", false, "protect=1", true, -2, KRO_EROFS},
        {"no tape", false, "unload", false, -2, KRO_ENOTAPE},
        {"busy drive", false, "busy=1", false, -1, KRO_EBUSY}, // the tape node's open
        {"medium error", true, "read-error=0,0", false, -2, KRO_EIO},
    };
    for (const Case &c : cases) {
        fresh_drive();
        kro_descriptor d = open_drive();
        ASSERT_EQ(kro_rewind(d), 0);
        if (c.with_block) {
            const auto b = kro::testing::block(100);
            ASSERT_EQ(kro_write(d, b.data(), 100), 100);
            ASSERT_EQ(kro_rewind(d), 0);
        }
        if (c.setting != nullptr)
            set(c.setting);
        std::vector<unsigned char> buf(100);
        unsigned char cdb[6] = {static_cast<unsigned char>(c.write ? 0x0A : 0x08), 0, 0, 0, 100, 0};
        EXPECT_EQ(kro_do_scsi_command(d, c.what, cdb, 6, buf.data(), 100, 60, c.write), c.result)
            << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what << ": " << kro_get_error(nullptr);
    }
}

TEST_F(TransportDrive, EndOfMediumOnWrite) {
    kro_descriptor d = open_drive();
    ASSERT_EQ(kro_rewind(d), 0);
    set("early-warning=1500");
    const auto b = kro::testing::block(1000);
    unsigned char cdb[6] = {0x0A, 0, 0, 0, 0, 0};
    kro_set_transfer_length(cdb, 1000);
    unsigned char *data = reinterpret_cast<unsigned char *>(const_cast<char *>(b.data()));
    EXPECT_EQ(kro_do_scsi_command(d, "write", cdb, 6, data, 1000, 60, 1), 1000);
    // The write that reaches the warning is kept and reported with EOM.
    EXPECT_EQ(kro_do_scsi_command(d, "write", cdb, 6, data, 1000, 60, 1), -2);
    EXPECT_EQ(kro_errno, KRO_ENOSPC);
    EXPECT_EQ(tape(), "B1000 B1000");
}

TEST_F(TransportDrive, FramesAreTracedInTheDumpLayout) {
    kro_descriptor d = open_drive();
    ASSERT_EQ(kro_rewind(d), 0);
    unsigned char tur[6] = {0x00, 0, 0, 0, 0, 0};
    kro_debug = 2;
    ::testing::internal::CaptureStderr();
    const int r = kro_do_scsi_command(d, "tur", tur, 6, nullptr, 0, 5, 0);
    const std::string out = ::testing::internal::GetCapturedStderr();
    kro_debug = 0;
    EXPECT_EQ(r, 0) << kro_get_error(nullptr);
    EXPECT_NE(out.find("sending scsi command tur:\nsending scsi frame:\n0000: 000000000000" +
                       std::string(20, ' ') + "\t......\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ioctl(SG_IO) returned 0\nsense buffer\n0000: "), std::string::npos) << out;
}

TEST_F(TransportDrive, TwelveByteCommandsGoThrough) {
    kro_descriptor d = open_drive();
    // A 12-byte command the drive does not know: it reaches the drive whole
    // and is refused as an unknown operation code.
    unsigned char cdb12[12] = {0xA2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char data[16];
    EXPECT_EQ(kro_do_scsi_command(d, "twelve", cdb12, 12, data, sizeof data, 5, 0), -2);
    EXPECT_EQ(kro_errno, KRO_ENOTSUPPORTED);
    EXPECT_EQ(kro_sensebuf[12], 0x20); // invalid command operation code
}

} // namespace
