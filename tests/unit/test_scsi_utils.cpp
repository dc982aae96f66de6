// The SCSI utilities: the hex dump and the printouts on hand-made replies,
// locate and the all-SCSI switch on virtual drives, and the privileged
// path through a stand-in helper.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scsi_utils/listings.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::VDriveTest;

template <class F> std::string stdout_of(F run) {
    ::testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

std::vector<unsigned char> bytes_upto(int n) {
    std::vector<unsigned char> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<unsigned char>('A' + i);
    return b;
}

TEST(HexDump, Layouts) {
    const auto letters = bytes_upto(20);
    const unsigned char mixed[] = {0x00, 0x41, 0x7F, 0xFF, 0x20};
    struct Case {
        const unsigned char *s;
        int n, nperline, space, ascii;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        // A full line with its characters, then a short one without them.
        {letters.data(), 20, 16, 1, 1,
         "41 42 43 44  45 46 47 48  49 4A 4B 4C  4D 4E 4F 50  \tABCDEFGHIJKLMNOP\n51 52 53 54  \n"},
        // Unprintable bytes show as dots.
        {mixed,          5,  5,  1, 1,  "00 41 7F FF  20 \t.A.. \n"},
        // No blanks: no closing line end after a short line.
        {letters.data(), 6,  4,  0, 0,  "41424344\n4546"},
        // Blanks are capped at 4, the fourth byte's extra one included.
        {letters.data(), 4,  4,  9, 0,  "41    42    43    44    \n"},
        {letters.data(), 4,  8,  3, 0,  "41   42   43   44    \n"},
        // Indented continuation lines, at most 8 blanks, none after the last.
        {letters.data(), 4,  2,  0, 3,  "4142\n  4344\n"},
        {letters.data(), 4,  2,  0, 20, "4142\n        4344\n"},
        // Nothing to print, and a line length that could never end a line.
        {letters.data(), 0,  16, 1, 1,  ""},
        {letters.data(), 3,  0,  1, 0,  "41 42 43 \n"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(stdout_of([&] { hprint(c.s, c.n, c.nperline, c.space, c.ascii); }), c.text)
            << c.n << " bytes, " << c.nperline << " per line, space " << c.space << ", ascii "
            << c.ascii;
}

// The inquiry's first two lines, by device type, versions, response format
// and flags; the dumps behind them are the same for every case.
TEST(InquiryPrintout, HeadLines) {
    struct Case {
        unsigned char type, versions, format, flags;
        const char *head;
    };
    // clang-format off
    const Case cases[] = {
        {0x01, 0x02, 0x02, 0x12, "Tape          VENDOR  PRODUCT-NAME-16BREV1\n"
                                 "ANSI vers 2, ISO ver: 0, ECMA ver: 0; supports:  synch cmdqueing\n"},
        {0x00, 0xDB, 0xC2, 0xFF, "Disk          VENDOR  PRODUCT-NAME-16BREV1\n"
                                 "ANSI vers 3, ISO ver: 3, ECMA ver: 3; supports:  AENC termiop reladdr"
                                 " 32bit 16bit synch linkedcmds cmdqueing softreset\n"},
        {0x2A, 0x01, 0x00, 0x00, "Unknown       VENDOR  PRODUCT-NAME-16BREV1\n"
                                 "ANSI vers 1, ISO ver: 0, ECMA ver: 0; inquiry format is SCSI 1\n"},
        {0x08, 0x01, 0x01, 0x01, "Jukebox       VENDOR  PRODUCT-NAME-16BREV1\n"
                                 "ANSI vers 1, ISO ver: 0, ECMA ver: 0; \n"
                                 "Response format type 1, but has SCSI-2 capability bits set\n"
                                 "supports:  softreset.  inquiry format is CCS\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        inqdata inq{};
        inq.inqd[0] = c.type;
        inq.inqd[2] = c.versions;
        inq.inqd[3] = c.format;
        inq.inqd[7] = c.flags;
        std::memcpy(inq.vid, "VENDOR  PRODUCT-NAME-16BREV1", 28); // vendor, product, revision
        inq.vendsp[0] = 'v';
        inq.vendsp2[158] = 0xAB;
        const std::string text = stdout_of([&] { printinq(&inq); });
        EXPECT_EQ(text.substr(0, std::strlen(c.head)), c.head);
        const std::string tail = text.substr(std::strlen(c.head));
        const std::string first = "vendor specific data:\n"
                                  "76 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  "
                                  "\tv...............\n00 00 00 00  \n"
                                  "reserved (for SCSI 3) data:\n";
        const std::string last = "\n00 00 00 00  00 00 00 00  00 00 00 00  00 00 AB \n";
        EXPECT_EQ(tail.substr(0, first.size()), first);
        EXPECT_EQ(tail.substr(tail.size() - last.size()), last); // the 159th byte, no characters
    }
}

// Mode data as drives send it, and as broken drives do: the listing never
// reads past the bytes received, whatever the lengths inside announce.
TEST(ModeListing, WellFormedAndMalformedData) {
    struct Case {
        const char *what;
        std::vector<std::uint8_t> data;
        bool listed;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {"a descriptor and two pages",
         {0x17, 0x00, 0x10, 0x08,                          // length 23, medium, WP/buffered, 8 bytes of descriptors
          0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,  // density 0x40, block length 1024
          0x8F, 0x02, 0xC0, 0x80,                          // page 0x0F (PS bit set), 2 bytes
          0x10, 0x03, 0x01, 0x02, 0x03},                   // page 0x10, 3 bytes
         true,
         "Header:\n length 0x17, med type 0, dev spcfc 0x10, blk desc len 0x8\n"
         "Block Descriptors:\n 40 00 00 00  00 00 04 00  \n"
         "Page 0xf, length 0x2:\n C0 80 \n"
         "Page 0x10, length 0x3:\n 01 02 03 \n"},
        {"the header alone",
         {0x03, 0x00, 0x00, 0x00}, false, ""},
        {"a page longer than the data received",
         {0x0B, 0x00, 0x00, 0x00, 0x0F, 0xF0, 0x01, 0x02}, // page length 240, 2 bytes arrived
         true,
         "Header:\n length 0xb, med type 0, dev spcfc 0, blk desc len 0\n"
         "Page 0xf, length 0xf0:\n 01 02 \n"},
        {"a data length past the bytes received",
         {0xFF, 0x00, 0x00, 0x00, 0x10, 0x01, 0xAA, 0x11, 0x05, 0xBB, 0xCC}, // length 255, 11 bytes arrived
         true,
         "Header:\n length 0xff, med type 0, dev spcfc 0, blk desc len 0\n"
         "Page 0x10, length 0x1:\n AA \n"
         "Page 0x11, length 0x5:\n BB CC \n"},
        {"descriptors announced past the data",
         {0x0B, 0x00, 0x00, 0x10, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, // 16 announced, 8 arrived
         true,
         "Header:\n length 0xb, med type 0, dev spcfc 0, blk desc len 0x10\n"
         "Block Descriptors:\n 01 02 03 04  05 06 07 08  \n"},
        {"fewer bytes than a header",
         {0x09, 0x01}, true,
         "Header:\n length 0x9, med type 0x1, dev spcfc 0, blk desc len 0\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        bool listed = false;
        const std::string text =
            stdout_of([&] { listed = kro::scsi_utils::print_mode_data(c.data); });
        EXPECT_EQ(listed, c.listed) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(LogListing, WellFormedAndMalformedPages) {
    struct Case {
        const char *what;
        std::vector<std::uint8_t> page;
        const char *text;
    };
    constexpr const char *head = "CODE FLAG LENGTH   VAL BASE 10     VAL HEX - got page ";
    // clang-format off
    const Case cases[] = {
        {"short, long and negative values",
         {0x02, 0x00, 0x00, 0x15,
          0x00, 0x03, 0x60, 0x02, 0x01, 0x00,                          // 256
          0x01, 0x05, 0x60, 0x06, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78,  // low 32 bits of 6 bytes
          0x00, 0x07, 0x40, 0x01, 0xFF},                               // 255
         "   3   60    2              256   1  0\n"
         " 105   60    6        305419896   0  0 12 34 56 78\n"
         "   7   40    1              255  ff\n"},
        {"a four-byte value with the top bit set",
         {0x03, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFE},
         "   1    0    4               -2  ff ff ff fe\n"},
        {"a page length past the bytes received",
         {0x02, 0x00, 0xFF, 0xF0, 0x00, 0x03, 0x60, 0x01, 0x09},
         "   3   60    1                9   9\n"},
        {"a parameter running past the page",
         {0x03, 0x00, 0x00, 0x07, 0x00, 0x05, 0x60, 0x0C, 0x01, 0x02, 0x03, 0x04},
         "   5   60    c            66051   1  2  3\n"},
        {"a page length shorter than its parameters",
         {0x31, 0x00, 0x00, 0x02, 0x00, 0x01, 0x60, 0x04, 0x00, 0x00, 0x04, 0x31},
         ""},
        {"an empty page", {0x31, 0x00, 0x00, 0x00}, ""},
        // An ASCII parameter (format 01b) as text, trailing blanks dropped;
        // four blanks are no number 538976288.
        {"ASCII parameters",
         {0x17, 0x00, 0x00, 0x18,
          0x00, 0x40, 0x61, 0x08, 'V', 'C', '0', '0', '0', '0', '0', '0',
          0x00, 0x43, 0x61, 0x04, ' ', ' ', ' ', ' ',
          0x00, 0x44, 0x61, 0x00},
         "  40   61    8         VC000000  56 43 30 30 30 30 30 30\n"
         "  43   61    4                   20 20 20 20\n"
         "  44   61    0                  \n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        const std::string text = stdout_of([&] { kro::scsi_utils::print_log_page(c.page); });
        char expected_head[96];
        std::snprintf(expected_head, sizeof expected_head, "%s%x\n", head, c.page[0]);
        EXPECT_EQ(text, std::string(expected_head) + c.text) << c.what;
    }
}

TEST(Locate, BlockNumberGoesBigEndianIntoBytesThreeToSix) {
    const std::array<std::uint8_t, 10> expected = {0x2B, 0x00, 0x00, 0x01, 0x02,
                                                   0x03, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(kro::scsi_utils::locate_cdb(0x01020304), expected);
    EXPECT_EQ(kro::scsi_utils::locate_cdb(-1)[6], 0xFF);
}

TEST(ScsiUtilities, NullDescriptors) {
    struct Case {
        int (*op)(kro_descriptor);
        const char *message;
    };
    const Case cases[] = {
        {kro_all_scsi, "kro_all_scsi called with NULL kro_descriptor\n"},
        {kro_inquire, "kro_get_inquire called with NULL kro_descriptor\n"},
        {kro_modesense, "kro_modesense called with NULL kro_descriptor\n"},
        {kro_logsense, "kro_get_logsense called with NULL kro_descriptor\n"},
        {[](kro_descriptor d) { return kro_scsi_locate(d, 0); },
         "kro_scsi_locate called with NULL kro_descriptor\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.op(nullptr), -1) << c.message;
        EXPECT_EQ(kro_errno, KRO_EFAULT) << c.message;
        EXPECT_STREQ(kro_get_error(nullptr), c.message);
    }
}

// ---- On virtual drives -----------------------------------------------------

class ScsiUtilsTest : public VDriveTest {
  protected:
    int read_size(kro_descriptor d, std::vector<char> *data = nullptr) {
        std::vector<char> buf(1 << 20);
        const int r = kro_read(d, buf.data(), static_cast<int>(buf.size()));
        if (data != nullptr && r >= 0)
            data->assign(buf.begin(), buf.begin() + r);
        return r;
    }
};

TEST_F(ScsiUtilsTest, LocateOnABlankTape) {
    build("");
    kro_descriptor d = rewound();
    EXPECT_EQ(kro_scsi_locate(d, 0), 0) << kro_get_error(nullptr);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    int file = -1, block = -1;
    EXPECT_EQ(kro_get_position(d, &file, &block), 0);
    EXPECT_EQ(file, 0);
    EXPECT_EQ(block, 0);

    EXPECT_LT(kro_scsi_locate(d, 5), 0);
    EXPECT_EQ(kro_errno, KRO_EBLANK);
    EXPECT_EQ(d->current_valid, 0);
    EXPECT_EQ(d->unrecovered_error, 1);
}

// The LOCATE goes through the pass-through node, behind the tape driver's
// back: the driver's numbers stay where it last saw the tape, and the
// descriptor's position does not lean on them.
TEST_F(ScsiUtilsTest, LocateMovesTheTapeBehindTheTapeDriver) {
    build("B100 B200 FM B300 B400 FM", 0, kro::testing::Head::AtStart);
    kro_descriptor d = rewound();
    EXPECT_EQ(read_size(d), 100);

    EXPECT_EQ(kro_scsi_locate(d, 4), 0) << kro_get_error(nullptr);
    EXPECT_EQ(kro_get_position(d, nullptr, nullptr), -1);
    EXPECT_EQ(kro_errno, KRO_ELOST);
    kro_close_scsi_dev(d); // the generic node's route holds the tape node too
    const int fd = open_node("/dev/nst0");
    ASSERT_GE(fd, 0);
    const struct mtget g = status(fd);
    EXPECT_EQ(g.mt_fileno, 0); // where st last saw the tape
    EXPECT_EQ(g.mt_blkno, 1);
    close_node(fd);

    std::vector<char> data;
    EXPECT_EQ(read_size(d, &data), 400); // the tape's fifth object
    EXPECT_EQ(data, kro::testing::block(400, 4));

    EXPECT_EQ(kro_scsi_locate(d, 0), 0);
    int file = -1, block = -1;
    EXPECT_EQ(kro_get_position(d, &file, &block), 0);
    EXPECT_EQ(file + block, 0);
    EXPECT_EQ(read_size(d), 100);
}

// Data written through SCSI owe their closing file marks; a locate away
// from them writes those first, where the data end.
TEST_F(ScsiUtilsTest, LocateAfterWritingClosesTheData) {
    kro_descriptor d = rewound();
    ASSERT_EQ(kro_all_scsi(d), 0);
    const auto b = kro::testing::block(1000);
    ASSERT_EQ(kro_write(d, b.data(), 1000), 1000) << kro_get_error(nullptr);
    ASSERT_EQ(kro_write(d, b.data(), 500), 500);
    EXPECT_EQ(kro_scsi_locate(d, 1), 0) << kro_get_error(nullptr);
    EXPECT_EQ(read_size(d), 500);
    EXPECT_EQ(kro_rewind(d), 0);
    EXPECT_EQ(tape(), "B1000 B500 FM FM");
}

// The tape device was open when the descriptor switched: closing it for
// the first SCSI command must not try to send the owed marks through SCSI
// again, and closing the descriptor writes them.
TEST_F(ScsiUtilsTest, ClosingAfterScsiWritesEndsTheData) {
    kro_descriptor d = rewound();
    ASSERT_GE(d->which_is_open, 0);
    ASSERT_EQ(kro_all_scsi(d), 0);
    const auto b = kro::testing::block(1000);
    ASSERT_EQ(kro_write(d, b.data(), 1000), 1000) << kro_get_error(nullptr);
    forget(d);
    EXPECT_EQ(kro_close(d), 0);
    EXPECT_EQ(tape(), "B1000 FM FM");
}

TEST_F(ScsiUtilsTest, AllScsiSwitchesEveryOperation) {
    kro_descriptor d = open_drive();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kro_all_scsi(d), 0);
    EXPECT_EQ(d->scsi_ops, 0xFFFFFFFF);
    EXPECT_STREQ(kro_get_error(nullptr), "Ok\n");
}

// Reads, writes, skips and rewinds of the block sizes people write, all
// sent as SCSI commands.
TEST_F(ScsiUtilsTest, AllScsiAtRealBlockSizes) {
    for (const int size : {32 * 1024, 256 * 1024}) {
        SCOPED_TRACE(size);
        fresh_drive();
        kro_descriptor d = rewound();
        ASSERT_EQ(kro_all_scsi(d), 0);
        for (int k = 0; k < 4; ++k) {
            const auto b = kro::testing::block(size, k);
            ASSERT_EQ(kro_write(d, b.data(), size), size) << kro_get_error(nullptr);
        }
        ASSERT_EQ(kro_write2fm(d), 0) << kro_get_error(nullptr);
        ASSERT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        const std::string s = "B" + std::to_string(size);
        EXPECT_EQ(tape(), s + " " + s + " " + s + " " + s + " FM FM");

        std::vector<char> data;
        EXPECT_EQ(read_size(d, &data), size);
        EXPECT_EQ(data, kro::testing::block(size, 0));
        EXPECT_EQ(kro_skip_rec(d, 2), 0) << kro_get_error(nullptr);
        EXPECT_EQ(read_size(d, &data), size);
        EXPECT_EQ(data, kro::testing::block(size, 3));
        EXPECT_EQ(kro_skip_rec(d, -2), 0) << kro_get_error(nullptr);
        EXPECT_EQ(read_size(d, &data), size);
        EXPECT_EQ(data, kro::testing::block(size, 2));
        EXPECT_EQ(kro_rewind(d), 0);
        EXPECT_EQ(read_size(d, &data), size);
        EXPECT_EQ(data, kro::testing::block(size, 0));
        int file = -1, block = -1;
        EXPECT_EQ(kro_get_position(d, &file, &block), 0);
        EXPECT_EQ(block, 1);
    }
}

class LtoDrive : public ScsiUtilsTest {
    kro::vdrive::CreateOptions options() const override { return persona("lto1"); }
};

class BrokenLogsDrive : public ScsiUtilsTest {
    kro::vdrive::CreateOptions options() const override { return persona("lto1-badlogs"); }
};

TEST_F(LtoDrive, LogPagesStartFromTheListEveryTime) {
    kro_descriptor d = rewound();
    int first = 0, second = 0;
    const std::string one = stdout_of([&] { first = kro_logsense(d); });
    const std::string two = stdout_of([&] { second = kro_logsense(d); });
    EXPECT_GT(first, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(one.rfind("Retrieving LOG SENSE PAGE 2 \n", 0), 0u) << one;
    EXPECT_EQ(one, two);
}

// Page 2 announces far more than it sends, page 3's last parameter runs
// past the page, page 0x31 is empty. The pass-through interface reports
// every byte asked for as received, so page 2 is listed to the end of the
// buffer and no further; the pages after the broken ones are listed whole.
TEST_F(BrokenLogsDrive, ListingStaysWithinTheBytesReceived) {
    kro_descriptor d = rewound();
    int r = 0;
    const std::string text = stdout_of([&] { r = kro_logsense(d); });
    EXPECT_GT(r, 0) << kro_get_error(nullptr);

    const std::size_t page2 = text.find("got page 2\n");
    const std::size_t page3 = text.find("Retrieving LOG SENSE PAGE 3 \n");
    ASSERT_NE(page2, std::string::npos);
    ASSERT_NE(page3, std::string::npos);
    const auto lines = std::count(text.begin() + static_cast<long>(page2),
                                  text.begin() + static_cast<long>(page3), '\n');
    EXPECT_LE(lines, 1 + (4096 - 4) / 4); // parameters of at least 4 bytes each

    EXPECT_NE(text.find("got page 3\n"
                        "   3   60    4                0   0  0  0  0\n"
                        "   5   60    e                0   0  0  0  0  0  0\n"
                        "Retrieving LOG SENSE PAGE 31 \n"
                        "CODE FLAG LENGTH   VAL BASE 10     VAL HEX - got page 31\n"
                        "Retrieving LOG SENSE PAGE 32 \n"),
              std::string::npos)
        << text.substr(page3);
    EXPECT_NE(text.find("got page 39\n"
                        "   5   60    6                0   0  0  0  0  0  0\n"),
              std::string::npos);
}

// A drive that answers every command BUSY: each printout fails busy and
// prints nothing (the tape node, held open beside the generic node, is
// refused as busy before any command goes out).
TEST_F(ScsiUtilsTest, PrintoutsStopAtTheFirstFailure) {
    kro_descriptor d = open_drive();
    ASSERT_NE(d, nullptr);
    set("busy=1");
    for (int (*op)(kro_descriptor) : {kro_inquire, kro_modesense, kro_logsense}) {
        int r = 0;
        EXPECT_EQ(stdout_of([&] { r = op(d); }), "");
        EXPECT_LT(r, 0);
        EXPECT_EQ(kro_errno, KRO_EBUSY);
    }
}

// ---- The privileged path ---------------------------------------------------

// A stand-in kro_suid first on the search path, reporting its arguments;
// the caller runs as a user other than root.
class PrivilegedPath : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kro::testing::write_stand_in_helper(
                      temp.path(), "#!/bin/sh\nprintf '0\\nstand-in: %s' \"$*\"\n"),
                  "");
    }
    // Runs body as another user with the stand-in first on the path.
    template <class F> void as_user(F body) {
        if (geteuid() == 0 && seteuid(65534) != 0)
            std::exit(2);
        setenv("PATH", (temp.path() + ":" + std::getenv("PATH")).c_str(), 1);
        body();
        // Without the checks at exit, which cannot run as the other user.
        std::_Exit(0);
    }
    kro::testing::TempDir temp;
};

TEST_F(PrivilegedPath, LocateStartsTheHelperWithItsArguments) {
    kro_descriptor d = kro_open_logical("/dev/nst5", "Linux", "", 0);
    ASSERT_NE(d, nullptr);
    d->flags |= KRO_FLAG_SUID_SCSI;
    auto locate = [&](int debug, int block) {
        as_user([&] {
            kro_debug = debug;
            const int r = kro_scsi_locate(d, block);
            kro_debug = 0;
            std::fprintf(stderr, "[%d %s %s valid %d]", r, kro_ascii_error[kro_errno],
                         kro_get_error(nullptr), d->current_valid);
        });
    };
    EXPECT_EXIT(locate(0, 0), ::testing::ExitedWithCode(0),
                "\\[0 KRO_SUCCESS stand-in: -l 0 /dev/nst5 valid 1\\]");
    EXPECT_EXIT(locate(1, 1234567), ::testing::ExitedWithCode(0),
                "\\[0 KRO_SUCCESS stand-in: -x -l 1234567 /dev/nst5 valid 0\\]");
    kro_close(d);
}

TEST_F(PrivilegedPath, AllScsiNeedsRoot) {
    kro_descriptor d = kro_open_logical("/dev/nst5", "Linux", "", 0);
    ASSERT_NE(d, nullptr);
    d->flags |= KRO_FLAG_SUID_SCSI;
    const int64_t before = d->scsi_ops;
    auto switch_over = [&] {
        as_user([&] {
            const int r = kro_all_scsi(d);
            std::fprintf(stderr, "[%d %s %s %s]", r, kro_ascii_error[kro_errno],
                         kro_get_error(nullptr), d->scsi_ops == before ? "unchanged" : "changed");
        });
    };
    EXPECT_EXIT(switch_over(), ::testing::ExitedWithCode(0),
                "\\[-1 KRO_EPERM kro_all_scsi: Must be root on this platform to do scsi pass "
                "through! unchanged\\]");
    kro_close(d);
}

} // namespace
