// The helpers built on the drive operations: describing device files,
// walking and listing the supported-drive table, retrying, clearing
// descriptor states and the blank check.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stream_capture.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::VDriveTest;

using kro::testing::printed;

// Feeds kro_describe_dev a hand-built descriptor whose rows cover density lookup, every flag
// column, the pass-through row and unknown densities, then checks a name with no rows and a null
// stream.
TEST(DescribeDevice, EveryKindOfRow) {
    auto d = kro::testing::fresh_descriptor();
    // The density column is looked up in this table: density 6 prints as "35G 62500bpi 224trk",
    // while 12 and -1 find nothing and print as "unknown mode(N)".
    d->densitytrans = DLT_density_trans;
    // clang-format off
    //                     name         density mode hwdens passthru fixed rewind first max
    const kro_devinfo rows[] = {
        {const_cast<char *>("/dev/a"),  6,      0,   0x84,  0,       0,    0,     1,    32768},
        {const_cast<char *>("/dev/a"),  4,      1,   0x81,  0,       1,    0xF,   0,    32768},
        {const_cast<char *>("/dev/sg"), -1,     0,   -1,    1,       0,    0,     1,    32768},
        {const_cast<char *>("/dev/u"),  12,     0,   0,     0,       0,    1,     1,    32768},
        {const_cast<char *>("/dev/r"),  -1,     0,   0,     0,       0,    2,     1,    32768},
    };
    // clang-format on
    std::copy(std::begin(rows), std::end(rows), d->devinfo);

    struct Case {
        const char *name;
        const char *text;
    };
    // Both "/dev/a" rows print under one name as two lines, the first ending in "and". The second
    // row shows the flag words: mode 1 gives "compressed", fixed 1 gives "fixed", and rewind 0xF
    // gives all four trailing words. Rewind 1 and 2 alone give "rewind" and "retension". The
    // pass-through row prints no mode details at all.
    const Case cases[] = {
        {"/dev/a", "\t 35G 62500bpi 224trk mode(6), uncompressed, (0x84), variable and\n"
                   "\t 10G 62500bpi 64trk mode(4), compressed, (0x81), fixed, rewind, retension, "
                   "swab, read only\n"},
        {"/dev/sg", "\t SCSI pass-thru \n"},
        {"/dev/u", "\t unknown mode(12), uncompressed, (0x0), variable, rewind\n"},
        {"/dev/r", "\t unknown mode(-1), uncompressed, (0x0), variable, retension\n"},
    };
    for (const Case &c : cases) {
        // Starts at 1 so that a call which never assigned r fails the check against 0.
        int r = 1;
        EXPECT_EQ(printed([&](FILE *f) { r = kro_describe_dev(d.get(), c.name, f); }), c.text)
            << c.name;
        EXPECT_EQ(r, 0) << c.name;
    }

    // Starts at 0 so that the -1 below can only come from the call.
    int r = 0;
    // "/dev/b" matches no row, so nothing is printed and the error is KRO_ENOENT.
    EXPECT_EQ(printed([&](FILE *f) { r = kro_describe_dev(d.get(), "/dev/b", f); }), "");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(kro_errno, KRO_ENOENT);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_describe_dev: device name not associated with kro descriptor");
    EXPECT_EQ(kro_describe_dev(d.get(), "/dev/a", nullptr), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_describe_dev called with NULL stdio file handle\n");
}

TEST(SupportedDrives, TheWalkOpensEveryEntry) {
    // kro_first_supported must reset the cursor from -1 to 0 before the walk.
    int cursor = -1;
    kro_first_supported(&cursor);
    EXPECT_EQ(cursor, 0);
    int entries = 0;
    // Each entry is returned as an open descriptor, which the loop closes after checking it.
    while (kro_descriptor d = kro_next_supported(&cursor)) {
        const kro_dev_entry &e = devtable[entries];
        // The cursor has moved one past the entry just returned.
        EXPECT_EQ(cursor, entries + 1);
        // The entry's own rows and drive id, also where a lookup would
        // find an earlier entry first (an empty drive id, "EXB-85").
        EXPECT_STREQ(d->os, e.os) << entries;
        EXPECT_STREQ(d->prod_id, e.drivid) << entries;
        EXPECT_EQ(d->densitytrans, e.densitytrans) << entries;
        int rows = 0;
        // An entry's rows end at the first null device_name, and the descriptor must carry that
        // terminator too.
        while (e.devs[rows].device_name != nullptr) {
            EXPECT_EQ(d->devinfo[rows].hwdens, e.devs[rows].hwdens) << entries << " " << rows;
            EXPECT_EQ(d->devinfo[rows].rewind, e.devs[rows].rewind) << entries << " " << rows;
            ++rows;
        }
        EXPECT_EQ(d->devinfo[rows].device_name, nullptr) << entries;
        kro_close(d);
        ++entries;
    }
    // devtable_size counts bytes, so dividing by the entry size gives the number of entries; the
    // walk returns one fewer than that.
    EXPECT_EQ(entries, devtable_size / static_cast<int>(sizeof(kro_dev_entry)) - 1);
    EXPECT_EQ(kro_next_supported(&cursor), nullptr); // stays at the end
}

TEST(SupportedDrives, ListingOfTheWholeTable) {
    std::ifstream golden(KRO_SOURCE_DIR "/tests/unit/fixtures/supported_drives.txt");
    ASSERT_TRUE(golden.is_open());
    std::stringstream expected;
    expected << golden.rdbuf();
    int r = -1;
    // The printed listing must match the fixture file byte for byte.
    EXPECT_EQ(printed([&](FILE *f) { r = kro_list_supported(f); }), expected.str());
    EXPECT_EQ(r, 0);
}

// ---- Retry -----------------------------------------------------------------

class RetryTest : public VDriveTest {
  protected:
    // File 0 of three blocks, file 1 of four, each block telling its place.
    kro_descriptor two_files() {
        // The tape becomes B100 B100 B100 FM B100 B100 B100 B100 FM, with the head back at the
        // start.
        kro_descriptor d = rewound();
        for (int file = 0; file < 2; ++file) {
            for (int b = 0; b < 3 + file; ++b) {
                // Each block's serial is 'a' + 10 * file + b, so block 2 of file 1 carries 'a' +
                // 12, the block checked at the end of the retry test.
                const auto data = kro::testing::block(100, static_cast<char>('a' + 10 * file + b));
                EXPECT_EQ(kro_write(d, data.data(), 100), 100);
            }
            EXPECT_EQ(kro_writefm(d), 0);
        }
        EXPECT_EQ(kro_rewind(d), 0);
        return d;
    }

    // An operation that fails `failures` times with `code`, then reads.
    static int failures;
    // These are static because flaky_read is passed to kro_retry as a plain function pointer and
    // cannot capture state.
    static int code;
    static int calls;
    static int flaky_read(kro_descriptor d, void *buffer, int length) {
        ++calls;
        // Calls 1 through `failures` fail and later calls really read.
        if (calls <= failures) {
            kro_errno = code;
            // Sets the message that kro_get_error returns after a failed call.
            kro_eprintf("failure %d", calls);
            return -1;
        }
        return kro_read(d, buffer, length);
    }
};
int RetryTest::failures;
int RetryTest::code;
int RetryTest::calls;

// With n retries allowed there are at most n + 1 calls. With 5 failures and n 2 the third call
// still fails, which counts one failed retry. An n of 0 or -1 allows a single call, and KRO_EBLANK
// is never retried.
TEST_F(RetryTest, RetriesFromWhereTheOperationStarted) {
    struct Case {
        int failures;
        int code;
        int n;
        int calls;
        int retries;
        int failed;
    };
    // clang-format off
    const Case cases[] = {
    //   failures  code        n   calls retries failed
        {0,        KRO_EIO,    2,  1,    0,      0},
        {1,        KRO_EIO,    2,  2,    1,      0},
        {2,        KRO_EIO,    2,  3,    2,      0},
        {5,        KRO_EIO,    2,  3,    2,      1},
        {5,        KRO_EIO,    0,  1,    0,      1},
        {5,        KRO_EIO,    -1, 1,    0,      1},
        {5,        KRO_EBLANK, 2,  1,    0,      1}, // blank tape: no retry, no motion
    };
    // clang-format on
    for (const Case &c : cases) {
        fresh_drive();
        kro_descriptor d = two_files();
        // File 1 block 2 is object 6: three blocks, one file mark, then two more blocks.
        ASSERT_EQ(kro_skip_fm(d, 1), 0);
        ASSERT_EQ(kro_skip_rec(d, 2), 0);
        failures = c.failures;
        code = c.code;
        calls = 0;
        // Bigger than the 100-byte blocks, so a successful read returns exactly 100.
        char buffer[200] = {};
        const int r = kro_retry(d, c.n, flaky_read, buffer, sizeof buffer);
        EXPECT_EQ(calls, c.calls) << c.failures << " failures, n " << c.n;
        EXPECT_EQ(d->nretries, c.retries) << c.failures << " failures, n " << c.n;
        EXPECT_EQ(d->nfailretries, c.failed) << c.failures << " failures, n " << c.n;
        if (c.failed) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(kro_errno, c.code);
            // Every retry goes back to where the operation started, so after the last failure the
            // head is still at object 6.
            EXPECT_EQ(state().position, 6u) << "the tape stays at file 1 block 2";
        } else {
            EXPECT_EQ(r, 100) << kro_get_error(nullptr);
            EXPECT_EQ(std::string(buffer, 100),
                      std::string(kro::testing::block(100, 'a' + 12).data(), 100))
                << "the block read is block 2 of file 1";
        }
    }
}

// Each retry first moves back over a file mark. In file 0 there is none, so the first
// repositioning fails and ends the retries.
TEST_F(RetryTest, AFailedRepositioningEndsTheRetries) {
    kro_descriptor d = two_files(); // file 0: no file mark to go back over
    failures = 5;
    code = KRO_EIO;
    calls = 0;
    char buffer[200];
    EXPECT_EQ(kro_retry(d, 3, flaky_read, buffer, sizeof buffer), -1);
    EXPECT_EQ(calls, 1);
    // The retry is counted before its repositioning fails, but it is not counted as a failed
    // retry.
    EXPECT_EQ(d->nretries, 1);
    EXPECT_EQ(d->nfailretries, 0);
    // The error left is the repositioning's own, not the operation's KRO_EIO.
    EXPECT_NE(kro_errno, KRO_EIO);

    EXPECT_EQ(kro_retry(d, 3, nullptr, buffer, sizeof buffer), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_retry called with NULL operation\n");
}

// ---- Descriptor states -----------------------------------------------------

TEST_F(VDriveTest, ClearingStates) {
    kro_descriptor d = rewound();
    // An unrecovered-error state still lets a rewind through but refuses reads with
    // KRO_EUNRECOVERED.
    d->unrecovered_error = 2;
    EXPECT_EQ(kro_rewind(d), 0); // a rewind is still admitted...
    // Set again so that the read meets the state whatever the rewind did to it.
    d->unrecovered_error = 2;
    char buffer[10];
    EXPECT_EQ(kro_read(d, buffer, sizeof buffer), -1); // ...a read is not
    EXPECT_EQ(kro_errno, KRO_EUNRECOVERED);
    EXPECT_EQ(kro_clear_unrecovered(d), 0);
    EXPECT_EQ(d->unrecovered_error, 0);

    // A write owes two file marks at close; after clearing, nothing.
    const auto data = kro::testing::block(50);
    ASSERT_EQ(kro_write(d, data.data(), 50), 50);
    // Clearing the write state sets last_operation to 0, so close adds no file marks of its own.
    EXPECT_EQ(kro_clear_write_state(d), 0);
    EXPECT_EQ(d->last_operation, 0);
    kro_close_dev(d);
    EXPECT_EQ(tape(), "B50 FM"); // the one the tape driver writes itself

    // Both clear functions reject a null descriptor; the message checked after the loop comes from
    // the last one.
    for (auto clear : {kro_clear_unrecovered, kro_clear_write_state})
        EXPECT_EQ(clear(nullptr), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_clear_write_state called with NULL kro_descriptor\n");
}

// ---- Blank check ------------------------------------------------------------

TEST_F(VDriveTest, BlankCheck) {
    kro_descriptor d = open_drive();
    // Remembered so the checks can confirm that kro_verify_blank puts the read flag of scsi_ops
    // back as it found it.
    const int64_t ops = d->scsi_ops;
    // A fresh drive's tape is blank, which gives a negative result with KRO_EBLANK.
    EXPECT_LT(kro_verify_blank(d), 0);
    EXPECT_EQ(kro_errno, KRO_EBLANK);
    EXPECT_EQ(d->scsi_ops, ops);

    const auto data = kro::testing::block(300);
    ASSERT_EQ(kro_write(d, data.data(), 300), 300);
    kro_close_dev(d);
    // Once a 300-byte block is written, the result is that first block's length.
    EXPECT_EQ(kro_verify_blank(d), 300) << kro_get_error(nullptr);
    EXPECT_EQ(d->scsi_ops, ops);

    // A drive whose reads already go through SCSI keeps doing so.
    d->scsi_ops |= KRO_OP_READ;
    EXPECT_EQ(kro_verify_blank(d), 300);
    EXPECT_EQ(d->scsi_ops, ops | KRO_OP_READ);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer check covers both the GCC macro and the clang feature test.
#define KRO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRO_TEST_SANITIZED 1
#endif
#endif

TEST_F(VDriveTest, BlankCheckWithoutMemoryIsNoAnswer) {
#ifdef KRO_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator does not fail under an address-space limit";
#else
    kro_descriptor d = open_drive();
    // kro_verify_blank allocates a buffer of max_blocksize bytes, as the expected message with
    // 2147483647 bytes shows.
    d->devinfo[0].max_blocksize = 0x7fffffff;
    // Runs in EXPECT_EXIT's child process, so the address-space limit never reaches the rest of
    // the tests.
    auto check_without_memory = [d] {
        rlimit limit{};
        // A 1 GiB limit, half the 2 GiB buffer, makes the allocation fail.
        limit.rlim_cur = limit.rlim_max = 1u << 30;
        setrlimit(RLIMIT_AS, &limit);
        const int r = kro_verify_blank(d);
        std::fprintf(stderr, "\n%d %d %s\n", r, kro_errno, kro_get_error(nullptr));
        // The child exits 0 only for a -1 result with KRO_ENOMEM.
        std::exit(r == -1 && kro_errno == KRO_ENOMEM ? 0 : 1);
    };
    EXPECT_EXIT(check_without_memory(), ::testing::ExitedWithCode(0),
                "kro_verify_blank: unable to allocate a block of 2147483647 bytes, errno 12");
#endif
}

// The privileged path, with a stand-in helper program first on the search
// path: it reports blank tape and names its arguments in the message.
TEST(BlankCheckThroughHelper, StartsTheHelperWithTheBaseName) {
    const kro::testing::TempDir temp;
    const std::string &dir = temp.path();
    ASSERT_EQ(
        kro::testing::write_stand_in_helper(dir, "#!/bin/sh\nprintf '12\\nstand-in: %s' \"$*\"\n"),
        "");

    kro_descriptor d = kro_open_logical("/dev/nst5", "Linux", "", 0);
    ASSERT_NE(d, nullptr);
    // With this flag the blank check runs the privileged helper instead of reading the tape
    // itself.
    d->flags |= KRO_FLAG_SUID_SCSI;
    auto check_through_helper = [&](int debug) {
        // The helper is only asked by a process that is not root.
        if (geteuid() == 0 && seteuid(65534) != 0)
            std::exit(2);
        setenv("PATH", (dir + ":" + std::getenv("PATH")).c_str(), 1);
        // With debugging on, the helper is also passed -x, as the second expected message shows.
        kro_debug = debug;
        const int r = kro_verify_blank(d);
        kro_debug = 0;
        // kro_ascii_error turns the error number into its name for the pattern to match.
        std::fprintf(stderr, "[%d %s %s]", r, kro_ascii_error[kro_errno], kro_get_error(nullptr));
        // Without the checks at exit, which cannot run as the other user.
        std::_Exit(0);
    };
    // The brackets are escaped because the expected text is a regular expression matched against
    // the child's standard error.
    EXPECT_EXIT(check_through_helper(0), ::testing::ExitedWithCode(0),
                "\\[-1 KRO_EBLANK stand-in: -v /dev/nst5\\]");
    EXPECT_EXIT(check_through_helper(1), ::testing::ExitedWithCode(0),
                "\\[-1 KRO_EBLANK stand-in: -x -v /dev/nst5\\]");
    kro_close(d);
}

} // namespace
