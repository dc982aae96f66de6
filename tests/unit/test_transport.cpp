// The SCSI transport: decoding of sg replies, request layout, the sense
// interpretation of kro_scsi_check, and the refusals made before anything
// reaches the device.
#include <gtest/gtest.h>

#include <fstream>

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

// A reply as read() returned it, judged for a command of `requested` bytes.
int finish_command(scsi_handle n, const char *op, std::span<const std::uint8_t> reply,
                   std::uint8_t *data, int requested, bool sending) {
    const std::size_t room = sending || data == nullptr ? 0 : static_cast<std::size_t>(requested);
    return finish(n, op, take_reply(reply, std::span(data, room)), requested, sending);
}

// A regular file as handle: any request that reached it would either fail
// at SG_SET_TIMEOUT or leave bytes in the file.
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

TEST(TransportDecode, StatusFromReplyFields) {
    struct Case {
        const char *name;
        fixtures::Header header;
        int status;
        bool sense;
    };
    const Case cases[] = {
        {"good", fixtures::good, status_good, false},
        {"check condition with sense", fixtures::ili_short_block, status_check_condition, true},
        {"busy", fixtures::busy, status_busy, false},
        {"host time-out (result EBUSY)", fixtures::host_timeout, status_failed, false},
        {"bus reset (result EIO)", fixtures::host_reset, status_failed, false},
    };
    for (const Case &c : cases) {
        const ReplyStatus rs = decode_reply(c.header);
        EXPECT_EQ(rs.status, c.status) << c.name;
        EXPECT_EQ(rs.has_sense, c.sense) << c.name;
    }
}

TEST(TransportRequest, LayoutAndTwelveByteFlag) {
    struct Case {
        int cdb_len;
        bool sending;
        int data_len;
        std::uint8_t word_byte0; // low byte of the bit-field word: bit 0 twelve_byte
        std::int32_t reply_len;  // counts the 36-byte header
    };
    const Case cases[] = {
        {6, false, 255, 0, 36 + 255}, {10, false, 0, 0, 36},
        {12, false, 64, 1, 36 + 64},  {6, true, 100, 0, 36},
        {10, true, 0, 0, 36},         {12, true, 8, 1, 36},
        {6, true, 262144, 0, 36},     {6, false, 1048576, 0, 36 + 1048576},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> buffer(64, 0xee);
        std::vector<std::uint8_t> cdb(static_cast<std::size_t>(c.cdb_len), 0x5a);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.data_len), 0xa5);
        const std::size_t n =
            build_request(buffer, cdb, c.sending ? data : std::vector<std::uint8_t>{},
                          c.sending ? 0 : static_cast<std::size_t>(c.data_len));
        const std::size_t expected =
            36 + static_cast<std::size_t>(c.cdb_len) + (c.sending ? data.size() : 0);
        ASSERT_EQ(n, expected) << c.cdb_len;
        // Room for the request, and for the reply the driver will hand back.
        EXPECT_GE(buffer.size(), std::max<std::size_t>(n, static_cast<std::size_t>(c.reply_len)));
        EXPECT_EQ(buffer[off_status_word] & 1, c.word_byte0) << c.cdb_len;
        std::int32_t reply_len;
        std::memcpy(&reply_len, &buffer[off_reply_len], 4);
        EXPECT_EQ(reply_len, c.reply_len);
        EXPECT_EQ(buffer[36], 0x5a);
        EXPECT_EQ(buffer[36 + static_cast<std::size_t>(c.cdb_len) - 1], 0x5a);
        if (c.sending && c.data_len > 0) {
            EXPECT_EQ(buffer[expected - 1], 0xa5);
        }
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

// Replies as read() returns them, interpreted for a receiving command.
struct SenseCase {
    const char *name;
    fixtures::Header header;
    std::size_t data_in_reply;
    int requested;
    int result;
    int code;
};

class TransportSense : public ::testing::TestWithParam<SenseCase> {};

TEST_P(TransportSense, ResultAndCode) {
    const SenseCase &c = GetParam();
    const auto reply = fixtures::reply(c.header, c.data_in_reply);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(c.requested) + 16, 0xcc);
    kro_errno = KRO_SUCCESS;
    const int r = finish_command(1, "read", reply, data.data(), c.requested, false);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(kro_errno, c.code);
    // Never more bytes into the buffer than asked for.
    EXPECT_EQ(data[static_cast<std::size_t>(c.requested)], 0xcc);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TransportSense,
    ::testing::Values(
        SenseCase{"good, full data", fixtures::good, 4096, 4096, 4096, KRO_SUCCESS},
        SenseCase{"good, no data", fixtures::good, 0, 0, 0, KRO_SUCCESS},
        SenseCase{"good, more sent than asked", fixtures::good, 8156, 100, 100, KRO_SUCCESS},
        SenseCase{"ILI, block shorter than the request", fixtures::ili_short_block, 8156, 4096,
                  1024, KRO_SUCCESS},
        SenseCase{"ILI, block longer than the request", fixtures::ili_long_block, 8156, 512, 1024,
                  KRO_SUCCESS},
        // Residues that would make the block negative or overflow the
        // length are broken replies, never a successful negative count.
        SenseCase{"ILI, residue beyond the request", fixtures::ili_with_information(4097), 8156,
                  4096, -2, KRO_EIO},
        SenseCase{"ILI, most negative residue", fixtures::ili_with_information(0x80000000u), 8156,
                  4096, -2, KRO_EIO},
        SenseCase{"Filemark", fixtures::filemark, 8156, 4096, 0, KRO_SUCCESS},
        SenseCase{"EOM", fixtures::end_of_medium, 0, 0, -2, KRO_ENOSPC},
        SenseCase{"NOT READY, no tape", fixtures::with_sense_key(0x02, 0x3a, 0x00), 8156, 512, -2,
                  KRO_ENOTAPE},
        SenseCase{"MEDIUM ERROR", fixtures::with_sense_key(0x03, 0x11, 0x00), 8156, 512, -2,
                  KRO_EIO},
        SenseCase{"ILLEGAL REQUEST", fixtures::with_sense_key(0x05, 0x24, 0x00), 8156, 512, -2,
                  KRO_ENOTSUPPORTED},
        SenseCase{"DATA PROTECT", fixtures::with_sense_key(0x07, 0x27, 0x00), 0, 0, -2, KRO_EROFS},
        SenseCase{"BLANK CHECK", fixtures::with_sense_key(0x08, 0x00, 0x05), 8156, 512, -2,
                  KRO_EBLANK},
        SenseCase{"NO SENSE without Valid", fixtures::with_sense_key(0x00, 0x00, 0x00), 8156, 512,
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

TEST(TransportSense, SenseComesFromTheFailingReply) {
    const auto reply = fixtures::reply(fixtures::ili_long_block, 8156);
    std::vector<std::uint8_t> data(512);
    std::memset(kro_sensebuf, 0x77, sizeof kro_sensebuf);
    ASSERT_EQ(finish_command(1, "read", reply, data.data(), 512, false), 1024);
    const std::uint8_t expected[18] = {0xf0, 0x00, 0x20, 0xff, 0xff, 0xfe, 0x00, 0x0a, 0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(kro_sensebuf, expected, 18), 0);
    EXPECT_TRUE(got_sense());
}

TEST(TransportSense, CheckMessageFormat) {
    const auto key7 = fixtures::reply(fixtures::with_sense_key(0x07, 0x27, 0x00), 0);
    EXPECT_EQ(finish_command(1, "write", key7, nullptr, 0, true), -2);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_scsi_command: write command returned  a 2, \nrequest sense data: \n"
                 "700007000000000a0000000027000000\n");
}

TEST(TransportSense, StoredSenseAnswersAShortRequestSense) {
    FileHandle file;
    const auto reply = fixtures::reply(fixtures::with_sense_key(0x03, 0x11, 0x00), 0);
    finish_command(file.handle(), "read", reply, nullptr, 0, false);
    ASSERT_TRUE(got_sense());

    unsigned char request_sense[6] = {0x03, 0, 0, 0, 14, 0};
    unsigned char sense[14] = {};
    // Answered without the device (the file handle would refuse the time-out).
    EXPECT_EQ(kro_scsi_command(file.handle(), "sense", request_sense, 6, sense, 14, 5, 0), 14);
    EXPECT_EQ(sense[2], 0x03);
    EXPECT_EQ(sense[12], 0x11);
    EXPECT_FALSE(got_sense());

    // Handed out once only: the next one goes to the device.
    EXPECT_EQ(kro_scsi_command(file.handle(), "sense", request_sense, 6, sense, 14, 5, 0), -1);

    // 16 bytes or more always go to the device.
    finish_command(file.handle(), "read", reply, nullptr, 0, false);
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

// A pass-through row naming a node that is not a generic SCSI device: the
// time-out cannot be set, and the read fails with a code and a reason, not
// with "no error has occurred".
TEST_F(TransportDrive, ATimeOutThatCannotBeSetIsAFailureWithACode) {
    kro_descriptor d = scsi_drive();
    const std::string plain = dir() + "/not-a-scsi-device";
    std::ofstream(plain) << "x";
    std::free(d->devinfo[1].device_name);
    d->devinfo[1].device_name = strdup(plain.c_str());
    char buf[64];
    EXPECT_EQ(kro_read(d, buf, sizeof buf), -1);
    EXPECT_EQ(kro_errno, KRO_ENOTTAPE);
    EXPECT_NE(std::string(kro_get_error(nullptr)).find("errno 25,"), std::string::npos)
        << kro_get_error(nullptr);

    FileHandle file;
    unsigned char cdb[6] = {0x08, 0, 0, 0, 64, 0};
    EXPECT_EQ(kro_scsi_command(file.handle(), "read", cdb, 6,
                               reinterpret_cast<unsigned char *>(buf), 64, 60, 0),
              -1);
    EXPECT_EQ(kro_errno, KRO_ENOTTAPE);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_scsi_command: read command: cannot set the time-out "
                                         "of the SCSI device: Inappropriate ioctl for device\n");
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
        {"busy drive", false, "busy=1", false, -4, KRO_EBUSY},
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
    EXPECT_NE(out.find("sense buffer\n0000: "), std::string::npos) << out;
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
