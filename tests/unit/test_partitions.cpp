// Partition tables: the text dump, the table's limits, the Medium Partition
// page, locating by partition on virtual drives, the vendor pages, and the
// privileged helper's cases with a stand-in helper.
#include "vdrive_fixture.h"

#include <climits>
#include <set>

#include "partitions/page_buffer.h"
#include "stream_capture.h"
#include "vdrive/persona.h"

namespace {

using kro::testing::printed;
using kro::testing::VDriveDirTest;
using kro::testing::write_stand_in_helper;

using Table = std::unique_ptr<kro_part_table, kro::testing::FreeWith<kro_free_parts>>;

Table table_of(int n_parts, int max_parts, std::vector<int> sizes) {
    Table t(kro_alloc_parts());
    std::memset(t.get(), 0, sizeof *t);
    t->n_parts = n_parts;
    t->max_parts = max_parts;
    for (size_t i = 0; i < sizes.size(); ++i)
        t->partsizes[i] = sizes[i];
    return t;
}

// Reads `text` as a dump into a table that starts as n_parts 7, max 9,
// sizes 5.
kro_part_table undumped(const std::string &text, int *result = nullptr) {
    kro_part_table t{7, 9, {5, 5, 5}};
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    const int r = kro_undump_partitions(&t, f);
    std::fclose(f);
    if (result != nullptr)
        *result = r;
    return t;
}

// ---- The text dump ---------------------------------------------------------------

TEST(PartitionDump, WritesTheFiveKindsOfLines) {
    Table t = table_of(0, 3, {1000});
    EXPECT_EQ(printed([&](FILE *f) { EXPECT_EQ(kro_dump_partitions(t.get(), f), 0); }),
              "Partition table:\n================\nCur: 0\nMax: 3\nP0: 1000 MB\n");
    // A dump read back gives the table again.
    const kro_part_table back =
        undumped(printed([&](FILE *f) { kro_dump_partitions(t.get(), f); }));
    EXPECT_EQ(back.n_parts, 0);
    EXPECT_EQ(back.max_parts, 3);
    EXPECT_EQ(back.partsizes[0], 1000);
}

// A dump whose counts exceed the table's, with the 64 sizes the table holds.
const std::string kCountsPastTheTable = [] {
    std::string text = "====\nCur: 200\nMax: 999\n";
    for (int i = 0; i < KRO_MAX_PARTS; ++i)
        text += "P" + std::to_string(i) + ": " + std::to_string(i + 1) + " MB\n";
    return text;
}();

TEST(PartitionUndump, ReadsWhatFollowsTheRuleLine) {
    struct Case {
        const char *text;
        int n_parts, max_parts;
        std::vector<int> sizes;
    };
    // clang-format off
    const Case cases[] = {
        // Sizes are taken in line order, whatever numbers the lines carry.
        {"Partition table:\n================\nCur: 2\nMax: 3\nP2: 30 MB\nP0: 10 MB\nP1: 20 MB\n",  2, 3,  {30, 10, 20}},
        // No title, blank lines between the items, other text before the rule.
        {"noise\n=\nCur: 1\n\nMax: 1\n\nP0: 4 MB\n\n P1: 6 MB\n",                              1, 1,  {4, 6}},
        // Counts past the 64 sizes are kept at 63.
        {kCountsPastTheTable.c_str(),                                                              63, 63, {1, 2, 3}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int r = -1;
        const kro_part_table t = undumped(c.text, &r);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(t.n_parts, c.n_parts);
        EXPECT_EQ(t.max_parts, c.max_parts);
        for (size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(t.partsizes[i], c.sizes[i]) << i;
    }
}

// Every dump that cannot be taken whole fails with its own code and message
// and leaves the caller's table as it was: half a table read is never left
// for a write to send to the drive.
TEST(PartitionUndump, AFailureLeavesTheTable) {
    struct Case {
        const char *text;
        int code;
        const char *message;
    };
    const char *no_table = "kro_undump_partitions: the input holds no partition table (no "
                           "\"Cur:\" line after a line of equals signs)";
    // clang-format off
    const Case cases[] = {
        {"",                                                       KRO_ENOENT, no_table},
        {"Partition table:\nCur: 1\nMax: 1\nP0: 4 MB\nP1: 6 MB\n", KRO_ENOENT, no_table},
        {"=====\nMax: 1\nP0: 4 MB\n",                               KRO_ENOENT, no_table},
        {"=====\nCur: 0\nP0: 4 MB\n",                               KRO_ENOENT, "kro_undump_partitions: the partition table has no \"Max:\" line"},
        {"=====\nCur: 2\nMax: 3\nP0: 1 MB\nP1: 2 MB\n",             KRO_ENOENT, "kro_undump_partitions: the partition table has 3 partitions but only 2 \"P\" lines"},
        {"=====\nCur: 200\nMax: 999\nP0: 1 MB\nP1: 2 MB\n",         KRO_ENOENT, "kro_undump_partitions: the partition table has 64 partitions but only 2 \"P\" lines"},
        {"=====\nCur: 1\nMax: 1\nP0: 4 MB\nP1: 65536 MB\n",         KRO_ERANGE, "kro_undump_partitions: the size of partition 1, \"65536\", is not a number of megabytes from 0 to 65535"},
        {"=====\nCur: 0\nMax: 1\nP0: -5 MB\n",                      KRO_ERANGE, "kro_undump_partitions: the size of partition 0, \"-5\", is not a number of megabytes from 0 to 65535"},
        {"=====\nCur: 0\nMax: 1\nP0: 4294967297 MB\n",              KRO_ERANGE, "kro_undump_partitions: the size of partition 0, \"4294967297\", is not a number of megabytes from 0 to 65535"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        kro_errno = KRO_SUCCESS;
        int r = 0;
        const kro_part_table t = undumped(c.text, &r);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(kro_errno, c.code);
        EXPECT_STREQ(kro_get_error(nullptr), c.message);
        EXPECT_EQ(t.n_parts, 7);
        EXPECT_EQ(t.max_parts, 9);
        EXPECT_EQ(t.partsizes[0], 5);
        EXPECT_EQ(t.partsizes[1], 5);
    }

    // A stream that cannot be read: a directory.
    kro::testing::TempDir dir;
    FILE *f = std::fopen(dir.path().c_str(), "r");
    ASSERT_NE(f, nullptr);
    kro_part_table t{7, 9, {5}};
    EXPECT_EQ(kro_undump_partitions(&t, f), -1);
    std::fclose(f);
    EXPECT_EQ(kro_errno, KRO_EIO);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_undump_partitions: the partition table could not be read: Is a directory");
    EXPECT_EQ(t.n_parts, 7);
}

// ---- The table's limits ------------------------------------------------------------

TEST(PartitionTable, CountsAndSizesStayWithinTheTable) {
    Table t = table_of(1, 2, {10, 20});
    EXPECT_EQ(kro_set_nparts(t.get(), 3), -1);
    EXPECT_EQ(kro_extract_nparts(t.get()), 1);
    EXPECT_EQ(kro_set_nparts(t.get(), 2), 0);

    EXPECT_EQ(kro_extract_part_size(t.get(), 3), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "not that many partitions in buffer");
    EXPECT_EQ(kro_set_part_size(t.get(), -1, 5), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_EQ(kro_set_part_size(t.get(), 2, 0x100000005L), 0); // kept as 32 bits
    EXPECT_EQ(kro_extract_part_size(t.get(), 2), 5);

    // A drive never allows more than the 63 additional partitions a table holds.
    kro_set_maxparts(t.get(), 500);
    EXPECT_EQ(kro_extract_maxparts(t.get()), 63);
    EXPECT_EQ(kro_set_nparts(t.get(), 64), -1);
    EXPECT_EQ(kro_set_nparts(t.get(), 63), 0);

    EXPECT_EQ(kro_set_nparts(nullptr, 1), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
}

// ---- On virtual drives ---------------------------------------------------------------

class Partitions : public VDriveDirTest {
  protected:
    // Drive 0 of the persona with a tape of `mb` MB (100 unless given),
    // rewound.
    kro_descriptor drive(const char *persona = "partition", uint64_t mb = 100) {
        create(persona, 0, mb);
        return rewound();
    }
    // Makes partitions 0 and 1 of the given sizes.
    void make_two(kro_descriptor d, int p0, int p1) {
        Table t = table_of(0, 0, {});
        ASSERT_EQ(kro_get_partitions(d, t.get()), 0) << kro_get_error(nullptr);
        ASSERT_EQ(kro_set_nparts(t.get(), 1), 0);
        kro_set_part_size(t.get(), 0, p0);
        kro_set_part_size(t.get(), 1, p1);
        ASSERT_GE(kro_write_partitions(d, t.get()), 0) << kro_get_error(nullptr);
    }
    static std::vector<char> block(char fill, size_t n = 1024) {
        return std::vector<char>(n, fill);
    }
};

// The round trip of a two-partition table, then data in each partition.
// The table counts megabytes whatever unit the drive's page uses: the
// partition-capable drive's page counts megabytes, the LTO drives' 10^9
// bytes, so sizes beyond 65535 MB reach them whole and read back in whole
// gigabytes.
struct RoundTripCase {
    const char *name;
    const char *persona;
    uint64_t tape_mb;      // the tape as the virtual drive is made (MiB)
    int whole;             // partition 0 of the fresh tape, as read back
    int p0, p1;            // the sizes written (p1 0: the rest of the tape)
    int back0, back1;      // the sizes read back
};
// clang-format off
const RoundTripCase kRoundTrips[] = {
    {"MegabytePage",               "partition", 100,    100,    60,     40,    60,     40},
    {"Lto9HundredGigabytes",       "lto9",      200000, 209000, 100000, 0,     100000, 109000},
    {"Lto5LastPartitionSizeUsed",  "lto5",      200000, 209000, 100000, 50000, 100000, 50000},
    {"Lto7SmallSizesInMegabytes",  "lto7hh",    200000, 209000, 4000,   0,     4000,   205000},
};
// clang-format on

void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class RoundTrip : public Partitions, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, TableLocateWriteRead) {
    const RoundTripCase &c = GetParam();
    kro_descriptor d = drive(c.persona, c.tape_mb);
    Table t = table_of(0, 0, {});
    ASSERT_EQ(kro_get_partitions(d, t.get()), 0) << kro_get_error(nullptr);
    EXPECT_EQ(t->n_parts, 0);
    EXPECT_GE(t->max_parts, 1);
    EXPECT_EQ(t->partsizes[0], c.whole);

    make_two(d, c.p0, c.p1);
    Table back = table_of(0, 0, {});
    ASSERT_EQ(kro_get_partitions(d, back.get()), 0);
    EXPECT_EQ(back->n_parts, 1);
    EXPECT_EQ(back->partsizes[0], c.back0);
    EXPECT_EQ(back->partsizes[1], c.back1);

    auto p0 = block('0'), p1 = block('1', 2048), in = block(0, 4096);
    ASSERT_EQ(kro_locate_part(d, 0, 0), 0);
    ASSERT_EQ(kro_write(d, p0.data(), 1024), 1024) << kro_get_error(nullptr);
    ASSERT_EQ(kro_locate_part(d, 0, 1), 0) << kro_get_error(nullptr);
    EXPECT_EQ(kro_cur_part(d), 1);
    ASSERT_EQ(kro_write(d, p1.data(), 2048), 2048) << kro_get_error(nullptr);

    ASSERT_EQ(kro_skip_part(d, -1), 0) << kro_get_error(nullptr);
    EXPECT_EQ(kro_cur_part(d), 0);
    ASSERT_EQ(kro_read(d, in.data(), 4096), 1024) << kro_get_error(nullptr);
    EXPECT_EQ(std::memcmp(in.data(), p0.data(), 1024), 0);

    ASSERT_EQ(kro_locate_part(d, 0, 1), 0);
    ASSERT_EQ(kro_read(d, in.data(), 4096), 2048) << kro_get_error(nullptr);
    EXPECT_EQ(std::memcmp(in.data(), p1.data(), 2048), 0);
    int file = -1, blk = -1;
    EXPECT_EQ(kro_get_position(d, &file, &blk), 0);
    EXPECT_EQ(blk, 1);

    // The file marks owed after each write went into the partition written.
    EXPECT_EQ(tape(0, 0), "B1024 FM FM");
    EXPECT_EQ(tape(0, 1), "B2048 FM FM");
}
INSTANTIATE_TEST_SUITE_P(Personas, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// A size the page's 16-bit fields cannot carry is refused before anything
// reaches the drive, never sent wrapped: above 65535 MB every size goes in
// whole units of 1000 MB.
TEST_F(Partitions, SizesThePageCannotCarryAreRefused) {
    kro_descriptor d = drive("lto9", 200000);
    const std::string unit = " cannot be given to the drive: a table with a size above 65535 MB "
                             "takes whole multiples of 1000 MB, up to 65535000 MB\n";
    struct Case {
        int p0, p1;
        std::string message;
    };
    const Case cases[] = {
        {65536, 0, "kro_part_util_set: partition 0's size of 65536 MB" + unit},
        {100000, 500, "kro_part_util_set: partition 1's size of 500 MB" + unit},
        {65536000, 0, "kro_part_util_set: partition 0's size of 65536000 MB" + unit},
        {-5, 10, "kro_part_util_set: partition 0 is given a negative size, -5 MB\n"},
    };
    for (const Case &c : cases) {
        Table t = table_of(1, 1, {c.p0, c.p1});
        EXPECT_EQ(kro_write_partitions(d, t.get()), -1) << c.p0 << " " << c.p1;
        EXPECT_EQ(kro_errno, KRO_ERANGE);
        EXPECT_EQ(std::string(kro_get_error(nullptr)), c.message);
        Table back = table_of(0, 0, {});
        ASSERT_EQ(kro_get_partitions(d, back.get()), 0);
        EXPECT_EQ(back->n_parts, 0) << "the drive's table changed";
    }
}

// With every operation sent as SCSI, the file marks owed after the data of
// one partition are written there before a locate leads to another, and a
// failed locate leaves the position unknown.
TEST_F(Partitions, AllScsiRouteKeepsOwedMarksInTheirPartition) {
    kro_descriptor d = drive();
    make_two(d, 60, 40);
    ASSERT_EQ(kro_all_scsi(d), 0) << kro_get_error(nullptr);
    auto p0 = block('0'), p1 = block('1', 2048);
    ASSERT_EQ(kro_locate_part(d, 0, 0), 0);
    ASSERT_EQ(kro_write(d, p0.data(), 1024), 1024) << kro_get_error(nullptr);
    ASSERT_EQ(kro_locate_part(d, 0, 1), 0) << kro_get_error(nullptr);
    ASSERT_EQ(kro_write(d, p1.data(), 2048), 2048) << kro_get_error(nullptr);
    ASSERT_EQ(kro_locate_part(d, 0, 0), 0) << kro_get_error(nullptr);
    EXPECT_EQ(kro_close_dev(d), 0) << kro_get_error(nullptr);
    EXPECT_EQ(tape(0, 0), "B1024 FM FM");
    EXPECT_EQ(tape(0, 1), "B2048 FM FM");

    EXPECT_LT(kro_locate_part(d, 0, 7), 0);
    int file = -1, blk = -1;
    EXPECT_LT(kro_get_position(d, &file, &blk), 0);
}

TEST_F(Partitions, LocateOnABlankTape) {
    kro_descriptor d = drive();
    EXPECT_LT(kro_locate_part(d, 5, 0), 0);
    EXPECT_EQ(kro_errno, KRO_EBLANK);
    EXPECT_EQ(kro_rewind(d), 0);
    // The start of partition 0 is reached, and the tape can be written there.
    EXPECT_EQ(kro_locate_part(d, 0, 0), 0);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    auto b = block('x');
    EXPECT_EQ(kro_write(d, b.data(), 1024), 1024) << kro_get_error(nullptr);
    // A partition number that does not fit its byte is refused, not wrapped.
    EXPECT_EQ(kro_locate_part(d, 0, 256), -1);
    EXPECT_EQ(kro_errno, KRO_ERANGE);
}

// A skip is checked as a whole before it is added up: counts that would
// overflow the sum name the partition they lead to, and the tape stays.
TEST_F(Partitions, ASkipPastEveryPartitionIsRefusedWithoutOverflow) {
    kro_descriptor d = drive();
    make_two(d, 60, 40);
    ASSERT_EQ(kro_locate_part(d, 0, 1), 0) << kro_get_error(nullptr);
    struct Case {
        int count;
        const char *message;
    };
    // clang-format off
    const Case cases[] = {
        {INT_MAX, "kro_skip_part: partition 2147483648 does not exist on any drive\n"},
        {INT_MIN, "kro_skip_part: partition -2147483647 does not exist on any drive\n"},
        {255,     "kro_skip_part: partition 256 does not exist on any drive\n"},
        {-2,      "kro_skip_part: partition -1 does not exist on any drive\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        EXPECT_EQ(kro_skip_part(d, c.count), -1) << c.count;
        EXPECT_EQ(kro_errno, KRO_ERANGE) << c.count;
        EXPECT_STREQ(kro_get_error(nullptr), c.message);
    }
    EXPECT_EQ(kro_cur_part(d), 1);
}

TEST_F(Partitions, ParameterListGrowsForTheSizes) {
    kro_descriptor d = drive();
    ASSERT_GE(kro_part_util_get(d), 0);
    // A drive whose page is 10 bytes long, written with 2 additional partitions.
    kro::partitions::page_buffer().bytes[kro::partition_page::page_length] = 10;
    Table t = table_of(2, 2, {10, 20, 30});
    kro_debug = 3;
    testing::internal::CaptureStderr();
    kro_part_util_set(d, t.get());
    const std::string trace = testing::internal::GetCapturedStderr();
    kro_debug = 0;
    EXPECT_NE(trace.find("Got length of 26\n"), std::string::npos) << trace;
    // The select says as many bytes as it sends.
    EXPECT_NE(trace.find("sending scsi frame:\n0000: 151000001a00"), std::string::npos) << trace;
    const unsigned char *wp = kro::partitions::page_buffer().bytes;
    EXPECT_EQ(wp[13], 12);
    EXPECT_EQ(wp[15], 2);
    EXPECT_EQ(wp[16], 0x30);
    EXPECT_EQ(wp[24] << 8 | wp[25], 30);
}

TEST_F(Partitions, GarbledPageStaysWithinTheTable) {
    kro_descriptor d = drive();
    set("corrupt-reply=garble");
    Table t = table_of(0, 0, {});
    ASSERT_EQ(kro_get_partitions(d, t.get()), 0);
    EXPECT_EQ(t->n_parts, 63);
    EXPECT_EQ(t->max_parts, 63);
    // The sizes past the reply's own length read as 0.
    EXPECT_EQ(t->partsizes[63], 0);
}

TEST_F(Partitions, MountPartitionAndAitFormat) {
    kro_descriptor d = drive("ait2");
    make_two(d, 50, 50);
    struct Case {
        int asked, kept;
    };
    // clang-format off
    const Case cases[] = {{1, 1}, {0, 0}, {7, 1}, {-1, 1}};
    // clang-format on
    for (const Case &c : cases) {
        EXPECT_GE(kro_set_mount_partition(d, c.asked), 0) << kro_get_error(nullptr);
        EXPECT_EQ(state().mount_partition, c.kept) << c.asked;
    }
    // A load starts in the mount partition.
    set("unload");
    set("load");
    EXPECT_EQ(kro_cur_part(d), 1);

    Table t = table_of(1, 1, {70, 30});
    ASSERT_GE(kro_format_ait(d, 1, t.get()), 0) << kro_get_error(nullptr);
    EXPECT_EQ(state().ait_format, 0xf3);
    Table back = table_of(0, 0, {});
    ASSERT_EQ(kro_get_partitions(d, back.get()), 0);
    EXPECT_EQ(back->partsizes[0], 70);
    ASSERT_GE(kro_format_ait(d, 0, t.get()), 0) << kro_get_error(nullptr);
    EXPECT_EQ(state().ait_format, 0x33);

    EXPECT_EQ(kro_format_ait(d, 1, nullptr), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_format_ait called with NULL kro_partbuf\n");
}

TEST_F(Partitions, DrivesWithoutThePagesRefuse) {
    kro_descriptor d = drive("generic");
    Table t = table_of(0, 0, {});
    EXPECT_LT(kro_get_partitions(d, t.get()), 0);
    // The failed table read is the outcome, not a guess at the limit.
    EXPECT_LT(kro_set_mount_partition(d, 0), 0);
    EXPECT_NE(kro_errno, KRO_SUCCESS);
    EXPECT_LT(kro_format_ait(d, 1, t.get()), 0);
    EXPECT_NE(kro_errno, KRO_SUCCESS);
}

// A collection that could not read every log page still holds the
// drive's position, and with it the partition.
TEST_F(Partitions, CurrentPartitionFromAPartialCollection) {
    kro_descriptor d = drive("lto1-badlogs");
    EXPECT_EQ(kro_cur_part(d), 0) << kro_get_error(nullptr);
}

TEST_F(Partitions, CurrentPartitionUnknownWithoutAPosition) {
    kro_descriptor d = drive();
    set("not-ready=1");
    EXPECT_EQ(kro_cur_part(d), -1);
    EXPECT_EQ(kro_errno, KRO_ENOTAPE); // the drive says it has no tape
    EXPECT_EQ(kro_skip_part(d, 1), -1);
}

// What every persona answers: LOG SENSE page 0x00 lists exactly the log
// pages it has, and the vendor pages 0x21 and 0x31 come from the drives
// that have them, ILLEGAL REQUEST with an invalid field in the CDB from the
// others.
TEST_F(Partitions, PagesEachPersonaAnswers) {
    // clang-format off
    struct Vendor { const char *key; bool mount, ait; };
    const Vendor vendor_pages[] = {
        {"ait2",     true,  true },
        {"exb8900",  true,  false},
        {"mammoth2", true,  false},
    };
    // clang-format on
    int n = 0;
    for (const kro::vdrive::Persona &p : kro::vdrive::persona_table()) {
        SCOPED_TRACE(p.key);
        create(p.key, n, 10);
        kro_descriptor d =
            kro_open_logical(("/dev/nst" + std::to_string(n++)).c_str(), kro_get_os(), "", 0);
        ASSERT_NE(d, nullptr);
        auto command = [d](std::vector<unsigned char> cdb, std::vector<unsigned char> &in) {
            return kro_do_scsi_command(d, "probe", cdb.data(), static_cast<int>(cdb.size()),
                                       in.data(), static_cast<int>(in.size()), 10, 0);
        };
        std::vector<unsigned char> list(256);
        ASSERT_GE(command({0x4d, 0, 0x40, 0, 0, 0, 0, 1, 0, 0}, list), 0);
        const std::set<int> listed(list.begin() + 4, list.begin() + 4 + (list[2] << 8 | list[3]));
        EXPECT_TRUE(listed.contains(0x00));
        for (int page = 0; page < 0x40; ++page) {
            std::vector<unsigned char> in(1024);
            const int r = command(
                {0x4d, 0, static_cast<unsigned char>(0x40 | page), 0, 0, 0, 0, 4, 0, 0}, in);
            EXPECT_EQ(r >= 0, listed.contains(page)) << "log page " << page;
        }

        const Vendor *v = nullptr;
        for (const Vendor &row : vendor_pages)
            if (std::strcmp(row.key, p.key) == 0)
                v = &row;
        for (const auto &[code, has] :
             {std::pair{0x21, v && v->mount}, std::pair{0x31, v && v->ait}}) {
            std::vector<unsigned char> in(64);
            const int r = command({0x1a, 0, static_cast<unsigned char>(code), 0, 64, 0}, in);
            EXPECT_EQ(r >= 0, has) << "mode page " << code;
            if (!has) {
                // The failing command's sense: ILLEGAL REQUEST, 24/00.
                const std::string message = kro_get_error(nullptr);
                EXPECT_NE(message.find("700005000000000a0000000024"), std::string::npos) << message;
            }
        }
        kro_close(d);
    }
}

// ---- The privileged helper's cases ------------------------------------------------

// A stand-in helper first on the search path: it sends a partition dump for
// "-p", echoes its standard input for "-u" and "-A", and reports success
// with its arguments as the message.
class ThroughHelper : public VDriveDirTest {
  protected:
    void SetUp() override {
        VDriveDirTest::SetUp();
        ASSERT_EQ(write_stand_in_helper(
                      dir(),
                      "#!/bin/sh\n"
                      "case \" $* \" in\n"
                      "*' -p '*) printf 'Partition table:\\n================\\nCur: 1\\nMax: "
                      "2\\nP0: 60 MB\\nP1: 40 MB\\n' ;;\n"
                      "*' -u '*|*' -A '*) printf '0\\n[%s] ' \"$*\"; tr '\\n' '|'; exit 0 ;;\n"
                      "esac\n"
                      "printf '0\\n[%s]' \"$*\"\n"),
                  "");
    }

    // Runs op as a user that is not root, with the stand-in on the path,
    // and checks its result and message in the death test's output.
    template <class Op> void expect(Op op, int debug, const std::string &pattern) {
        kro_descriptor d = kro_open_logical("/dev/nst5", "Linux", "", 0);
        ASSERT_NE(d, nullptr);
        d->flags |= KRO_FLAG_SUID_SCSI;
        const std::string path = dir();
        auto run = [&] {
            if (geteuid() == 0 && seteuid(65534) != 0)
                std::exit(2);
            setenv("PATH", (path + ":" + std::getenv("PATH")).c_str(), 1);
            kro_debug = debug;
            const std::string out = op(d);
            kro_debug = 0;
            std::fprintf(stderr, "{%s %s}", out.c_str(), kro_get_error(nullptr));
            std::_Exit(0); // without the checks at exit, which cannot run as the other user
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), pattern);
        kro_close(d);
    }
};

TEST_F(ThroughHelper, ArgumentsInputAndDump) {
    Table t = table_of(1, 1, {70, 30});
    kro_part_table *table = t.get();
    expect(
        [table](kro_descriptor d) {
            const int r = kro_get_partitions(d, table);
            return std::to_string(r) + " " +
                   printed([&](FILE *f) { kro_dump_partitions(table, f); });
        },
        0,
        "\\{0 Partition table:\n=+\nCur: 1\nMax: 2\nP0: 60 MB\nP1: 40 MB\n \\[-p /dev/nst5\\]\\}");
    expect(
        [table](kro_descriptor d) { return std::to_string(kro_write_partitions(d, table)); }, 1,
        "\\{0 \\[-x -u /dev/nst5\\] Partition table:\\|=+\\|Cur: 1\\|Max: 1\\|P0: 70 MB\\|P1: 30 "
        "MB\\|\\}");
    expect([table](kro_descriptor d) { return std::to_string(kro_format_ait(d, 0, table)); }, 0,
           "\\{0 \\[-A 0 /dev/nst5\\] Partition table:\\|");
    expect([](kro_descriptor d) { return std::to_string(kro_locate_part(d, 100, 1)); }, 0,
           "\\{0 \\[-L 100 1 /dev/nst5\\]\\}");
    expect([](kro_descriptor d) { return std::to_string(kro_set_mount_partition(d, 2)); }, 2,
           "\\{0 \\[-x -M 2 /dev/nst5\\]\\}");
}

TEST_F(ThroughHelper, AReportWithoutADumpKeepsTheTableAndTheCode) {
    // A helper that fails before sending its dump: the reader leaves the
    // report to kro_wait, and the table as it was.
    ASSERT_EQ(write_stand_in_helper(dir(), "#!/bin/sh\nprintf '11\\nno table\\n'\n"), "");
    Table t = table_of(1, 1, {70, 30});
    kro_part_table *table = t.get();
    expect(
        [table](kro_descriptor d) {
            const int r = kro_get_partitions(d, table);
            return std::to_string(r) + " " + kro_ascii_error[kro_errno] + " " +
                   std::to_string(table->partsizes[0]);
        },
        0, "\\{-1 KRO_ENOEXEC 70 no table\n\\}");
}

} // namespace
