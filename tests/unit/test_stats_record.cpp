// Statistics record: storing values, sum and difference, extraction and the
// operation-word lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "kro.h"
#include "stats/record.h"
#include "vdrive/vdrive.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::Stats;

Stats make_stat() { return Stats(kro_alloc_stat()); }

// Renders an absent value as "<absent>" so absence can be compared like any other text.
std::string text(kro_stat_buf b, int n) {
    const char *v = b->value[n];
    return v ? v : "<absent>";
}

// A nullptr leaves the slot absent, which lets a case describe a missing input.
void put(kro_stat_buf b, int n, const char *v) {
    if (v != nullptr)
        set_stat(b, n, v, nullptr);
}

TEST(StatsRecord, NewRecordHasEveryValueAbsent) {
    Stats b = make_stat();
    ASSERT_NE(b, nullptr);
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        EXPECT_EQ(b->value[n], nullptr) << n;
    // kro_stat_names ends with a nullptr after the last statistic, and some names are spelled
    // exactly as shown here.
    EXPECT_EQ(kro_stat_names[KRO_NUM_STATS], nullptr);
    EXPECT_STREQ(kro_stat_names[KRO_WRITE_ERRORS], "KRO_WRITE_ERR'S");
    EXPECT_STREQ(kro_stat_names[KRO_MOTION_HRS], "KRO_MOTION_H-RS");
}

// kro_statdb_stats must list, in ascending order, every statistic whose kro_numeric_tab class is
// not KRO_STAT_PLAIN, and exactly KRO_NUM_STATDB of them.
TEST(StatsRecord, DatabaseLayoutHoldsExactlyTheCombinedStatistics) {
    int k = 0;
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        if (kro_numeric_tab[n] != KRO_STAT_PLAIN) {
            // Stops before an index past the table's end can be read.
            ASSERT_LT(k, KRO_NUM_STATDB);
            EXPECT_EQ(kro_statdb_stats[k++], n);
        }
    EXPECT_EQ(k, KRO_NUM_STATDB);
}

struct CombineCase {
    int stat;
    const char *b1, *b2;    // nullptr: absent
    const char *sum, *diff; // expected in res; "<absent>" when left alone
};

// Shown in the test's name: the statistic and the two values.
void PrintTo(const CombineCase &c, std::ostream *os) {
    *os << kro_stat_names[c.stat] << ' ' << (c.b1 ? c.b1 : "absent") << ' '
        << (c.b2 ? c.b2 : "absent");
}

class Combine : public ::testing::TestWithParam<CombineCase> {};

// kro_add_stats and kro_sub_stats both run on the same b1 and b2, so each case checks sum and
// difference of one pair.
TEST_P(Combine, SumAndDifference) {
    const CombineCase &c = GetParam();
    Stats b1 = make_stat(), b2 = make_stat(), sum = make_stat(), diff = make_stat();
    put(b1.get(), c.stat, c.b1);
    put(b2.get(), c.stat, c.b2);

    // kro_errno is checked right after the add, before kro_sub_stats runs.
    kro_add_stats(b1.get(), b2.get(), sum.get());
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    kro_sub_stats(b1.get(), b2.get(), diff.get());
    EXPECT_EQ(text(sum.get(), c.stat), c.sum);
    EXPECT_EQ(text(diff.get(), c.stat), c.diff);
}

// Numbers combine as 10+32=42 and 10-32=-22; an absent side counts as zero (absent-5 = -5). A
// class-0 value present only in b2 is copied to both; present in both, the sum takes b2 and the
// difference b1. Two equal vendor texts give "0". Only leading digits count: "12kb" is 12 and "x"
// is 0. Both absent leaves the result alone. Results clamp at the 64-bit limits: MAX+1 stays MAX,
// and 0-MIN, which would overflow, gives MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, Combine,
    ::testing::Values(CombineCase{KRO_READ_COUNT, "10", "32", "42", "-22"},
                      CombineCase{KRO_READ_ERRORS, nullptr, "5", "5", "-5"},
                      CombineCase{KRO_READ_ERRORS, "5", nullptr, "5", "5"},
                      CombineCase{KRO_BOT, nullptr, "1", "1", "1"}, // class 0 only in b2
                      CombineCase{KRO_CONTROLLER, "SCSI", "JAG", "JAG", "SCSI"}, // class 0 in both
                      CombineCase{KRO_VENDOR_ID, "EXABYTE", "EXABYTE", "0", "0"},
                      CombineCase{KRO_READ_COUNT, "12kb", "x", "12", "12"}, // leading digits only
                      CombineCase{KRO_READ_COUNT, nullptr, nullptr, "<absent>", "<absent>"},
                      // Drive counters beyond 32 bits add up.
                      CombineCase{KRO_WRITE_COUNT, "3000000000", "3000000000", "6000000000", "0"},
                      // ... and hold at the 64-bit limits instead of wrapping.
                      CombineCase{KRO_WRITE_COUNT, "9223372036854775807", "1",
                                  "9223372036854775807", "9223372036854775806"},
                      CombineCase{KRO_WRITE_COUNT, nullptr, "-9223372036854775808",
                                  "-9223372036854775808", "9223372036854775807"}));

TEST(StatsRecord, CombiningLeavesSlotsAloneWhenBothInputsAreAbsent) {
    Stats b1 = make_stat(), b2 = make_stat(), res = make_stat();
    // The slot is filled beforehand so that a slot whose inputs are both absent can be seen to
    // keep its old value through both calls.
    put(res.get(), KRO_FMK, "kept");
    kro_add_stats(b1.get(), b2.get(), res.get());
    kro_sub_stats(b1.get(), b2.get(), res.get());
    EXPECT_EQ(text(res.get(), KRO_FMK), "kept");
}

TEST(StatsRecord, ResultMayBeAnInput) {
    Stats totals = make_stat(), delta = make_stat();
    put(totals.get(), KRO_READ_COUNT, "50");
    put(totals.get(), KRO_CONTROLLER, "SCSI");
    put(delta.get(), KRO_READ_COUNT, "25");
    put(delta.get(), KRO_CONTROLLER, "JAG");

    // The result aliases an input: 25+50 gives 75, and CONTROLLER, class 0 in both, takes b2,
    // which is totals' own "SCSI".
    kro_add_stats(delta.get(), totals.get(), totals.get());
    EXPECT_EQ(text(totals.get(), KRO_READ_COUNT), "75");
    EXPECT_EQ(text(totals.get(), KRO_CONTROLLER), "SCSI");

    // Subtracting takes b1 for class-0 values, again totals' "SCSI", while the count returns to
    // 75-25 = 50.
    kro_sub_stats(totals.get(), delta.get(), totals.get());
    EXPECT_EQ(text(totals.get(), KRO_READ_COUNT), "50");
    EXPECT_EQ(text(totals.get(), KRO_CONTROLLER), "SCSI");
}

TEST(StatsRecord, NullRecordsAreRefusedAndResultUntouched) {
    Stats b = make_stat(), res = make_stat();
    put(b.get(), KRO_READ_COUNT, "1");
    const struct {
        kro_stat_buf b1, b2, res;
        const char *message;
    } cases[] = {
        {nullptr, b.get(), res.get(),
         "kro_add_stats called with NULL statistics buffer pointer 1\n"},
        {b.get(), nullptr, res.get(),
         "kro_add_stats called with NULL statistics buffer pointer 2\n"},
        {b.get(), b.get(), nullptr, "kro_add_stats called with NULL statistics buffer pointer 3\n"},
    };
    for (const auto &c : cases) {
        // Each message names which argument, 1, 2 or 3, was null, and kro_errno is set to
        // KRO_EFAULT.
        kro_add_stats(c.b1, c.b2, c.res);
        EXPECT_EQ(kro_errno, KRO_EFAULT);
        EXPECT_STREQ(kro_get_error(nullptr), c.message);
    }
    kro_sub_stats(b.get(), nullptr, res.get());
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_sub_stats called with NULL statistics buffer pointer 2\n");
    // res never received b's "1": no refused call wrote into it.
    EXPECT_EQ(res->value[KRO_READ_COUNT], nullptr);

    // The free functions refuse a null pointer with -1 and their own messages.
    EXPECT_EQ(kro_free_stat(nullptr), -1);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_free_stat called with NULL statistics buffer pointer\n");
    EXPECT_EQ(kro_free_statdb(nullptr), -1);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_free_statdb called with NULL statistics DB buffer pointer\n");
}

TEST(StatsRecord, ExtractChecksRecordAndNumber) {
    Stats b = make_stat();
    put(b.get(), KRO_MAX_STAT, "3");
    EXPECT_STREQ(kro_extract_stats(b.get(), KRO_MAX_STAT), "3");
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    // A valid number with no value returns nullptr with KRO_SUCCESS, unlike an out-of-range
    // number, which sets KRO_EFAULT.
    EXPECT_EQ(kro_extract_stats(b.get(), KRO_VENDOR_ID), nullptr);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);

    // Valid numbers run from 0 to KRO_NUM_STATS-1, so both -1 and KRO_NUM_STATS are rejected.
    for (int n : {-1, KRO_NUM_STATS}) {
        EXPECT_EQ(kro_extract_stats(b.get(), n), nullptr);
        EXPECT_EQ(kro_errno, KRO_EFAULT);
        EXPECT_STREQ(kro_get_error(nullptr),
                     "kro_extract_stats was given an out of range statistic number.");
    }
    EXPECT_EQ(kro_extract_stats(nullptr, 0), nullptr);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_extract_stats called with NULL statistics buffer pointer\n");
}

TEST(StatsRecord, StoringFixedWidthFieldsLeavesTheSourceUnchanged) {
    Stats b = make_stat();
    // INQUIRY-like data: vendor at 8-15, product at 16-31.
    char inq[40];
    // The literal holds 8 + 8 + 16 + 7 = 39 characters plus its NUL, which fills all 40 bytes.
    std::memcpy(inq,
                "\x01\x80\x02\x02\x33\x00\x00\x00"
                "EXABYTE "
                "                "
                "0123456",
                40);
    char before[40];
    std::memcpy(before, inq, sizeof inq);

    // Given an end pointer, only the bytes before it are stored, with trailing blanks dropped:
    // "EXABYTE " becomes "EXABYTE" and the all-blank product field becomes "".
    set_stat(b.get(), KRO_VENDOR_ID, &inq[8], &inq[16]);
    EXPECT_EQ(text(b.get(), KRO_VENDOR_ID), "EXABYTE");
    set_stat(b.get(), KRO_PRODUCT_ID, &inq[16], &inq[32]);
    EXPECT_EQ(text(b.get(), KRO_PRODUCT_ID), "");
    // Trimming is done on the copy: the source bytes must be unchanged.
    EXPECT_EQ(std::memcmp(inq, before, sizeof inq), 0);

    // End at a NUL: the text is taken as it stands, blanks included.
    char field[] = "DLT ";
    set_stat(b.get(), KRO_FIRMWARE, field, field + 4);
    EXPECT_EQ(text(b.get(), KRO_FIRMWARE), "DLT ");
    // Without an end pointer, the whole NUL-terminated string is kept, blanks included.
    set_stat(b.get(), KRO_FIRMWARE, "  x  ", nullptr);
    EXPECT_EQ(text(b.get(), KRO_FIRMWARE), "  x  ");
    // A null value makes the slot absent again.
    set_stat(b.get(), KRO_FIRMWARE, nullptr, nullptr);
    EXPECT_EQ(b->value[KRO_FIRMWARE], nullptr);

    // Replacing a value with itself.
    set_stat(b.get(), KRO_VENDOR_ID, b->value[KRO_VENDOR_ID], nullptr);
    // The slot's own current text is passed in, and the result must still read "EXABYTE", so the
    // new copy cannot depend on the old text once it is replaced.
    EXPECT_EQ(text(b.get(), KRO_VENDOR_ID), "EXABYTE");
}

// Each key is a leading digit followed by a product text. A row matches when either key is a
// prefix of the other, ignoring case, and the first matching row wins. Keys starting with "0", the
// empty key and nullptr all give 0.
TEST(StatsRecord, OperationWordLookup) {
    const struct {
        const char *key;
        long word;
    } cases[] = {
        {"2EXB-8505", 0x557F},
        {"2EXB-8505 extra", 0x557F}, // the row key is a prefix of the lookup key
        {"2exb-8505", 0x557F},       // case does not matter
        {"2EXB-85", 0x145F},         // the lookup key is a prefix of "2EXB-8510"
        {"2", 0x50C6F},              // ... and of the very first row
        {"2Mammoth2", 0x3157F},
        {"3T9940B", 0x1346F},
        {"3IBM", 0x10C2F},
        {"1IBM", 0x40D},
        {"0EXB-8505", 0}, // caught by the empty-key row
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kro_get_stat_ops(c.key), c.word) << (c.key ? c.key : "(null)");
}

TEST(StatsRecord, NumberTextsAreBounded) {
    EXPECT_STREQ(kro_itoa(-42), "-42");
    // kro_dtoa rounds to the nearest whole number: 1234.6 becomes "1235".
    EXPECT_STREQ(kro_dtoa(1234.6), "1235");
    // A value too large to print in full is cut to 127 characters.
    EXPECT_EQ(std::strlen(kro_dtoa(1e300)), 127u);
}

} // namespace

// ---- Clearing the drive's counters, against virtual drives ----------------

namespace {

using kro::testing::Descriptor;

struct ClearCase {
    const char *persona;
    // The inquiry's 16-character product field, with trailing blanks kept as returned.
    const char *prod_id; // as the inquiry gives it, blanks kept
};

// Names the case by its drive model in test listings.
void PrintTo(const ClearCase &c, std::ostream *os) { *os << c.persona; }

// Runs each test against a virtual drive built from the case's persona and opened as a logical
// device in SetUp.
class ClearStats : public kro::testing::VDriveTest,
                   public ::testing::WithParamInterface<ClearCase> {
  protected:
    kro::vdrive::CreateOptions options() const override { return persona(GetParam().persona); }
    void SetUp() override {
        VDriveTest::SetUp();
        d_.reset(kro_open_logical("/dev/nst0", kro_get_os(), "", 0));
        ASSERT_NE(d_, nullptr) << kro_get_error(nullptr);
    }
    void TearDown() override {
        // The descriptor is released before the fixture tears down, while the virtual drive still
        // exists.
        d_.reset();
        VDriveTest::TearDown();
    }
    // Writes one block through SCSI, which the drive counts in its log.
    void write_counted_block() {
        // Byte 1 = 0 selects variable-block mode, so bytes 2-4 (0x000400) are a byte count of
        // 1024.
        unsigned char cdb[6] = {0x0A, 0x00, 0x00, 0x04, 0x00, 0x00}; // WRITE(6), 1024 bytes
        std::vector<unsigned char> data(1024, 'x');
        // The call must report all 1024 bytes transferred.
        ASSERT_EQ(kro_do_scsi_command(d_.get(), "write", cdb, 6, data.data(), 1024, 60, 1), 1024)
            << kro_get_error(nullptr);
    }
    // Reads the virtual drive's own write counter, which kro_clear_stats is expected to reset.
    uint64_t written() const { return state().counters.write_bytes; }
    Descriptor d_;
};

TEST_P(ClearStats, ResetsTheLogCountersEveryTime) {
    // Two rounds show that clearing works again after the counter has been cleared once, and that
    // it leaves the product id intact.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        write_counted_block();
        ASSERT_GT(written(), 0u);
        EXPECT_GE(kro_clear_stats(d_.get()), 0) << kro_get_error(nullptr);
        EXPECT_EQ(kro_errno, KRO_SUCCESS);
        EXPECT_EQ(written(), 0u);
        EXPECT_STREQ(kro_get_prod_id(d_.get()), GetParam().prod_id);
    }
}

// The persona names each instantiation in test listings.
INSTANTIATE_TEST_SUITE_P(Drives, ClearStats,
                         ::testing::Values(ClearCase{"generic", "VDRIVE          "},
                                           ClearCase{"partition", "VDRIVE-P        "}),
                         [](const auto &info) { return std::string(info.param.persona); });

// A separate suite, so that the tests below run with the generic persona only.
class ClearStatsGeneric : public ClearStats {};

TEST_P(ClearStatsGeneric, DriveWithoutScsiControllerIsLeftAlone) {
    write_counted_block();
    // With a controller other than SCSI, clearing returns 0 without touching the counter and
    // without querying the product id again, so the same pointer comes back.
    d_->controller = "JAG";
    const char *prod_id = kro_get_prod_id(d_.get());
    EXPECT_EQ(kro_clear_stats(d_.get()), 0);
    EXPECT_GT(written(), 0u);
    EXPECT_EQ(kro_get_prod_id(d_.get()), prod_id);
}

TEST_P(ClearStatsGeneric, FailedInquiryIsReported) {
    set("busy=1");
    // With the virtual drive set busy, the inquiry fails, so the call returns a negative value and
    // leaves kro_errno set.
    EXPECT_LT(kro_clear_stats(d_.get()), 0);
    EXPECT_NE(kro_errno, KRO_SUCCESS);
}

// Without root rights, a drive whose SCSI access needs root is cleared by
// the privileged helper; a stand-in helper checks its arguments.
TEST_P(ClearStatsGeneric, GoesThroughTheHelperWhenSetuidIsNeeded) {
    const std::string bin = dir() + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // The test directory is opened up so that the child, once it has given up root, can still
    // reach the helper.
    chmod(dir().c_str(), 0755);
    // The script prints success ("0", "Ok") only when its arguments are exactly "-c" and the
    // drive's basename; anything else yields code 9 and the arguments it got.
    ASSERT_EQ(kro::testing::write_stand_in_helper(
                  bin, "#!/bin/sh\n[ \"$*\" = \"-c " + std::string(d_->basename) +
                           "\" ] && printf '0\\nOk\\n' || printf '9\\nargs %s\\n' \"$*\"\n"),
              "");
    // This flag makes kro_clear_stats go through the helper instead of issuing SCSI commands
    // itself.
    d_->flags |= KRO_FLAG_SUID_SCSI;

    // The child process changes its effective user and PATH, so the test process itself keeps both
    // unchanged.
    pid_t pid = fork();
    if (pid == 0) {
        // When run as root, the child drops to uid 65534 so the helper path is taken, and exits
        // with 3 if it cannot drop.
        if (geteuid() == 0 && seteuid(65534) != 0)
            _exit(3);
        setenv("PATH", bin.c_str(), 1);
        kro_debug = 1; // never passed on as "-x" here
        int r = kro_clear_stats(d_.get());
        std::fprintf(stderr, "%d %d %s", r, kro_errno, kro_get_error(nullptr));
        // The exit status carries the outcome back to the parent, and stderr shows the return
        // value, kro_errno and the message on failure.
        _exit(r == 0 && kro_errno == KRO_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Drives, ClearStatsGeneric, ::testing::Values(ClearCase{"generic", ""}),
                         [](const auto &info) { return std::string(info.param.persona); });

} // namespace
