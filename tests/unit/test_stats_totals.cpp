// Statistics over time: running totals, the database history and its
// listings, and the drive counters they report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kro.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::block;
using kro::testing::VDriveTest;

using Pair = std::unique_ptr<kro_stat_buf, kro::testing::FreeWith<kro_free_stats>>;
using History = std::unique_ptr<kro_statdb_buf, kro::testing::FreeWith<kro_free_statdbs>>;

// Turns a null value into "<absent>", so a statistic the library left unset compares as an
// ordinary string and never reaches the std::string constructor as a null pointer.
std::string text(const char *v) { return v != nullptr ? v : "<absent>"; }

// What a listing writes, through a memory stream.
std::string listing(const std::function<int(FILE *)> &write) {
    // open_memstream allocates and grows buf itself; the caller frees it with free once the text
    // has been copied.
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    EXPECT_NE(f, nullptr);
    // The listing function must return 0. On failure the library's last message is attached to the
    // test output.
    EXPECT_EQ(write(f), 0) << kro_get_error(nullptr);
    // buf and size hold the complete output only after the stream is flushed, and fclose flushes
    // it, so the string is built after this call.
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    return out;
}

// Adds helpers that move whole 1 KB blocks, so the kilobyte counters in the tests below equal the
// number of blocks.
class StatsTotals : public VDriveTest {
  protected:
    // Writes n blocks of 1 KB.
    void write_blocks(kro_descriptor d, int n) {
        // An ASSERT inside a void helper returns only from the helper. A short write stops the
        // loop, but the calling test carries on.
        const std::vector<char> b = block(1024);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(kro_write(d, b.data(), 1024), 1024) << kro_get_error(nullptr);
    }
    // Reads n blocks of 1 KB. Each read must return exactly 1024 bytes, or the loop stops.
    void read_blocks(kro_descriptor d, int n) {
        std::vector<char> b(1024);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(kro_read(d, b.data(), 1024), 1024) << kro_get_error(nullptr);
    }
};

// The drive counts kilobytes read; the totals count from the snapshot taken
// at the start: 100, 150, 175 read gives 50 + 25.
TEST_F(StatsTotals, CountersAddTheChangesSinceTheFirstSnapshot) {
    kro_descriptor d = rewound();
    // 175 blocks are written first so that the later reads of 100, 50 and 25 blocks all find data.
    // The rewind then puts the reads back at the start.
    write_blocks(d, 175);
    ASSERT_EQ(kro_rewind(d), 0);
    read_blocks(d, 100);
    // kro_init_stats returns a two-record pair. Record 1 is the snapshot, already holding the 100
    // KB read so far, and record 0 holds the totals.
    Pair pair(kro_init_stats(d));
    ASSERT_NE(pair, nullptr) << kro_get_error(nullptr);
    EXPECT_EQ(text(pair.get()[1]->value[KRO_READ_COUNT]), "100");

    read_blocks(d, 50);
    ASSERT_EQ(kro_update_stats(d, pair.get()), 0) << kro_get_error(nullptr);
    read_blocks(d, 25);
    ASSERT_EQ(kro_update_stats(d, pair.get()), 0) << kro_get_error(nullptr);

    // The totals add the change at each update: 150 - 100 = 50, then 175 - 150 = 25, giving 75.
    const kro_stat_buf totals = pair.get()[0];
    EXPECT_EQ(text(totals->value[KRO_READ_COUNT]), "75");
    EXPECT_EQ(text(totals->value[KRO_N_READS]), "75");
    // Each update also replaces the snapshot with the latest reading, so it ends at 175.
    EXPECT_EQ(text(pair.get()[1]->value[KRO_READ_COUNT]), "175");
    // A statistic that is not combined keeps the first value the totals got.
    EXPECT_EQ(text(totals->value[KRO_BLOCK_NUMBER]), "150");
}

// After 51 updates the first collection and the first update have left the
// history; record 0 always holds the newest.
TEST_F(StatsTotals, HistoryKeepsTheLastFiftyCollections) {
    kro_descriptor d = rewound();
    History h(kro_init_statdb(d));
    ASSERT_NE(h, nullptr) << kro_get_error(nullptr);
    // The initial collection holds 0 writes, and update i holds i writes. 52 collections pass
    // through a history that keeps 50.
    for (int i = 1; i <= 51; ++i) {
        write_blocks(d, 1);
        ASSERT_EQ(kro_update_statdb(d, h.get()), 0) << kro_get_error(nullptr);
    }
    std::string expected;
    // The expected row is the N_WRITES column newest first: 51, 50, …, 2. That is 50 cells, each
    // followed by a tab, with one newline at the end.
    for (int writes = 51; writes > 1; --writes)
        expected += std::to_string(writes) + "\t";
    expected += "\n";
    EXPECT_EQ(listing([&](FILE *f) { return kro_extract_statdb(h.get(), f, KRO_N_WRITES); }),
              expected);
}

TEST_F(StatsTotals, DatabaseRecordTakesAFreshCollectionEachTime) {
    kro_descriptor d = rewound();
    // The record is allocated alone, outside any history, and freed at the end by hand.
    kro_statdb_buf db = kro_alloc_statdb();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(kro_get_statdb(d, db), 0) << kro_get_error(nullptr);
    write_blocks(d, 2);
    // The second fill must show only the 2 writes made so far. It reads the drive again and does
    // not add to the first fill.
    ASSERT_EQ(kro_get_statdb(d, db), 0) << kro_get_error(nullptr);
    EXPECT_EQ(text(db->value[17]), "2"); // KRO_N_WRITES
    kro_free_statdb(db);
}

// A drive whose error log pages are nonsense: every collection fails with
// KRO_EPARTIALSTAT after gathering what it could.
class StatsFailingDrive : public StatsTotals {
  protected:
    // A drive persona whose log pages fail, so every statistics collection in this fixture ends as
    // a partial one.
    kro::vdrive::CreateOptions options() const override { return persona("lto1-badlogs"); }
    static void expect_partial() {
        // The code starts at KRO_SUCCESS, so the check only passes if kro_get_error writes
        // KRO_EPARTIALSTAT into it.
        int code = KRO_SUCCESS;
        EXPECT_STREQ(kro_get_error(&code), "kro_get_stats, 3 scsi requests failed\n");
        EXPECT_EQ(code, KRO_EPARTIALSTAT);
    }
};

// Each operation passes the collection's own report on.
TEST_F(StatsFailingDrive, FailedCollectionsChangeNothingAndReportWhy) {
    kro_descriptor d = rewound();
    // Both init functions return null on a partial collection and leave the same report each time.
    EXPECT_EQ(kro_init_stats(d), nullptr);
    expect_partial();
    EXPECT_EQ(kro_init_statdb(d), nullptr);
    expect_partial();

    Pair pair(kro_alloc_stats());
    ASSERT_NE(pair, nullptr);
    // The snapshot pointer is kept so the test can check that the failed update neither replaced
    // nor filled it.
    const kro_stat_buf snapshot = pair.get()[1];
    EXPECT_EQ(kro_update_stats(d, pair.get()), -1);
    expect_partial();
    EXPECT_EQ(pair.get()[1], snapshot);
    EXPECT_EQ(snapshot->value[KRO_PRODUCT_ID], nullptr);
    EXPECT_EQ(pair.get()[0]->value[KRO_PRODUCT_ID], nullptr);

    // The database record is filled with what was gathered all the same.
    History h(kro_alloc_statdbs());
    ASSERT_NE(h, nullptr);
    // Unlike kro_update_stats, the database update still stores the partial collection in record
    // 0. The product id is present, but the write count, which came from a failed log page, is
    // not.
    EXPECT_EQ(kro_update_statdb(d, h.get()), -1);
    expect_partial();
    EXPECT_EQ(text(h.get()[0]->value[1]), "ULT3580-TD1"); // KRO_PRODUCT_ID
    EXPECT_EQ(text(h.get()[0]->value[5]), "<absent>");    // KRO_WRITE_COUNT
}

// A history with recognisable values: record i holds "r<i>" in the read
// count, the vendor and serial number only in record 0.
History sample_history() {
    // The values are set by raw index (4, 0, 3), as the trailing comments name them. Every other
    // field stays null.
    History h(kro_alloc_statdbs());
    EXPECT_NE(h, nullptr);
    for (int i = 0; i < KRO_STATDB_HISTORY; ++i)
        h.get()[i]->value[4] = strdup(("r" + std::to_string(i)).c_str()); // KRO_READ_COUNT
    h.get()[0]->value[0] = strdup("VENDOR");
    h.get()[0]->value[3] = strdup("SN1");
    return h;
}

TEST(StatsListings, HistoryColumnsAreNewestFirst) {
    History h = sample_history();
    const std::string out = listing([&](FILE *f) { return kro_dump_statdbs(h.get(), f); });

    std::string read_count = "KRO_READ_COUNT\t";
    std::string write_count = "KRO_WRITE_COUNT\t";
    for (int i = 0; i < KRO_STATDB_HISTORY; ++i) {
        char cell[32];
        // Each history cell is right-aligned to 12 characters and followed by a tab. A null value
        // prints as "(null)", padded with six spaces.
        std::snprintf(cell, sizeof cell, "%12s\t", ("r" + std::to_string(i)).c_str());
        read_count += cell;
        write_count += "      (null)\t";
    }
    // The four identity statistics print a single value, record 0's, after a space. The counters
    // print one cell per record, with record 0 leftmost.
    const std::string head = "KRO_VENDOR_ID\t VENDOR\n"
                             "KRO_PRODUCT_ID\t (null)\n"
                             "KRO_FIRMWARE\t (null)\n"
                             "KRO_SERIAL_NUM\t SN1\n" +
                             read_count + "\n" + write_count + "\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The listing ends with the 7-character trailer "- is -\n".
    EXPECT_EQ(out.substr(out.size() - 7), "- is -\n");
    // One line per database statistic, plus the trailer line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), KRO_NUM_STATDB + 1);
}

TEST(StatsListings, DatabaseRecordOneLinePerStatistic) {
    History h = sample_history();
    const std::string out = listing([&](FILE *f) { return kro_dump_statdb(h.get()[0], f); });
    // rfind(..., 0) == 0 checks for a prefix. A single record prints "name\tvalue" with no
    // padding.
    EXPECT_EQ(out.rfind("KRO_VENDOR_ID\tVENDOR\nKRO_PRODUCT_ID\t(null)\n", 0), 0u);
    EXPECT_NE(out.find("\nKRO_READ_COUNT\tr0\nKRO_WRITE_COUNT\t(null)\n"), std::string::npos);
    EXPECT_NE(out.find("\nKRO_ERROR_CODE\t(null)\n- is -\n"), std::string::npos);
}

// A statistic that the database does not keep selects the nearest one kept
// before it.
TEST(StatsListings, ExtractChoosesTheColumnOfTheStatistic) {
    History h = sample_history();
    for (int i = 0; i < KRO_STATDB_HISTORY; ++i) {
        // Indexes 7 and 25 are filled in every record, so the chosen column shows in the newest
        // cell.
        h.get()[i]->value[7] = strdup("w");  // KRO_WRITE_ERRORS
        h.get()[i]->value[25] = strdup("e"); // KRO_ERROR_CODE
    }
    struct Case {
        int stat;
        const char *first; // value of the newest record
    };
    // KRO_CLEANING_BIT resolves to the serial-number column, KRO_FILE_NUMBER to the write-errors
    // column, and KRO_MAX_STAT to the error-code column.
    const Case cases[] = {
        {KRO_VENDOR_ID, "VENDOR"}, {KRO_SERIAL_NUM, "SN1"},     {KRO_CLEANING_BIT, "SN1"},
        {KRO_READ_COUNT, "r0"},    {KRO_WRITE_COUNT, "(null)"}, {KRO_FILE_NUMBER, "w"},
        {KRO_MAX_STAT, "e"},       {KRO_ERROR_CODE, "e"},
    };
    for (const Case &c : cases) {
        const std::string out =
            listing([&](FILE *f) { return kro_extract_statdb(h.get(), f, c.stat); });
        // The text up to the first tab is record 0's value for the chosen column.
        EXPECT_EQ(out.substr(0, out.find('\t')), c.first) << kro_stat_names[c.stat];
        // Every extraction prints exactly one tab-terminated cell per history record, whichever
        // column is chosen.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\t'), KRO_STATDB_HISTORY);
    }
}

TEST_F(StatsTotals, NullArgumentsAreRefused) {
    kro_descriptor d = rewound();
    Pair pair(kro_init_stats(d));
    ASSERT_NE(pair, nullptr);
    History h = sample_history();
    // Pairs with one null member reach the checks on each half separately. A null second record
    // gives the "second" message, and a null first record gives the "first" message.
    kro_stat_buf half[2] = {pair.get()[0], nullptr};
    kro_stat_buf other_half[2] = {nullptr, pair.get()[1]};
    struct Case {
        std::function<bool()> fails; // the call, true when it refused
        const char *message;
    };
    // Statistic numbers are accepted only in 0 to KRO_NUM_STATS - 1, so both KRO_NUM_STATS and -1
    // are refused.
    const Case cases[] = {
        {[&] { return kro_init_stats(nullptr) == nullptr; },
         "kro_init_stats called with NULL kro_descriptor\n"},
        {[&] { return kro_update_stats(nullptr, pair.get()) == -1; },
         "kro_update_stats called with NULL kro_descriptor\n"},
        {[&] { return kro_update_stats(d, nullptr) == -1; },
         "kro_update_stats called with NULL kro_stat_buf pair pointer\n"},
        {[&] { return kro_update_stats(d, other_half) == -1; },
         "kro_update_stats called with NULL first kro_stat_buf\n"},
        {[&] { return kro_update_stats(d, half) == -1; },
         "kro_update_stats called with NULL second kro_stat_buf\n"},
        {[&] { return kro_get_statdb(d, nullptr) == -1; },
         "kro_get_statdb called with NULL statistics buffer pointer 1\n"},
        {[&] { return kro_init_statdb(nullptr) == nullptr; },
         "kro_init_statdb called with NULL kro_descriptor\n"},
        {[&] { return kro_update_statdb(nullptr, h.get()) == -1; },
         "kro_update_statdbs called with NULL kro_descriptor\n"},
        {[&] { return kro_update_statdb(d, nullptr) == -1; },
         "kro_update_statdbs called with NULL kro_statdb_buf pointer\n"},
        {[&] { return kro_dump_statdb(nullptr, stderr) == -1; },
         "kro_dump_statdb called with NULL statitics buffer pointer\n"},
        {[&] { return kro_dump_statdb(h.get()[0], nullptr) == -1; },
         "kro_dump_statdb called with NULL stdio file handle\n"},
        {[&] { return kro_dump_statdbs(nullptr, stderr) == -1; },
         "kro_dump_statdbs called with NULL statitics buffer pointer\n"},
        {[&] { return kro_extract_statdb(nullptr, stderr, 0) == -1; },
         "kro_extract_statdb called with NULL statistics db data pointer\n"},
        {[&] { return kro_extract_statdb(h.get(), nullptr, 0) == -1; },
         "kro_extract_statdb called with NULL stdio file handle\n"},
        {[&] { return kro_extract_statdb(h.get(), stderr, KRO_NUM_STATS) == -1; },
         "kro_extract_statdb was given an out of range statistic number."},
        {[&] { return kro_extract_statdb(h.get(), stderr, -1) == -1; },
         "kro_extract_statdb was given an out of range statistic number."},
        {[&] { return kro_dump_rsdata(nullptr, stderr) == -1; },
         "kro_dump_srdata called with NULL kro_descriptor\n"},
        {[&] { return kro_dump_rsdata(d, nullptr) == -1; },
         "kro_dump_srdata called with NULL stdio file handle\n"},
    };
    for (const Case &c : cases) {
        // A call that does not refuse fails here. The message in the output names the case.
        EXPECT_TRUE(c.fails()) << c.message;
        // The code is reset before every case, so a KRO_EFAULT left over from an earlier case
        // cannot pass this one.
        int code = KRO_SUCCESS;
        EXPECT_STREQ(kro_get_error(&code), c.message);
        EXPECT_EQ(code, KRO_EFAULT) << c.message;
    }
}

// The drive's corrected-error counters (log pages 0x02 and 0x03) move with
// the recoveries switch, each in its own direction; a hard error is not a
// corrected one.
TEST_F(StatsTotals, DriveCountsCorrectedErrorsByDirection) {
    struct Case {
        const char *recoveries;
        int written, read;
        const char *write_errors, *read_errors;
    };
    // The expected counts equal the blocks moved divided by the setting, rounded down: 10/4 = 2,
    // 10/3 = 3, 5/3 = 1 and 3/1 = 3. A setting of 0 gives none.
    const Case cases[] = {
        {"0", 10, 10, "0", "0"},
        {"4", 10, 10, "2", "2"},
        {"1", 3, 0, "3", "0"},
        {"3", 10, 5, "3", "1"},
    };
    for (const Case &c : cases) {
        // Each case starts from a new drive, so its counters begin at zero.
        fresh_drive();
        set(std::string("recoveries=") + c.recoveries);
        kro_descriptor d = rewound();
        write_blocks(d, c.written);
        // The rewind lets the reads return the blocks just written. With read = 0, only the write
        // counter can move.
        ASSERT_EQ(kro_rewind(d), 0);
        read_blocks(d, c.read);
        kro_stat_buf b = kro_alloc_stat();
        ASSERT_EQ(kro_get_stats(d, b), 0) << kro_get_error(nullptr);
        EXPECT_EQ(text(b->value[KRO_WRITE_ERRORS]), c.write_errors) << c.recoveries;
        EXPECT_EQ(text(b->value[KRO_READ_ERRORS]), c.read_errors) << c.recoveries;
        kro_free_stat(b);
    }

    fresh_drive();
    set("write-error=0,2");
    kro_descriptor d = rewound();
    write_blocks(d, 2);
    const std::vector<char> b = block(1024);
    // After two good writes the drive refuses the third.
    EXPECT_EQ(kro_write(d, b.data(), 1024), -1);
    kro_stat_buf s = kro_alloc_stat();
    // The return value is not checked; only the two counters are.
    kro_get_stats(d, s);
    // The refused block counts neither as a corrected write error nor as written data, so the
    // counters stay at 0 and 2.
    EXPECT_EQ(text(s->value[KRO_WRITE_ERRORS]), "0");
    EXPECT_EQ(text(s->value[KRO_WRITE_COUNT]), "2");
    kro_free_stat(s);
}

} // namespace
