/*
 * Checks how raw errno values become library error codes and how the resulting messages are built.
 * The `translate` helper wraps `kro_translate_error` with a chosen table of tables. The
 * translation tests compare each per-operation row with the base row `kro_trans_in`, check which
 * row each operation picks, and trace concrete outcomes. The description tests pin the message
 * text, which device name it uses and the unrecovered level it latches. The last tests check the
 * bounded message buffer behind `kro_eprintf` and `kro_get_error`.
 */
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "errors/error_data.h"
#include "kro.h"
#include "vdrive_fixture.h"

using kro::testing::fresh_descriptor;

namespace {

// Sets `errno` just before the call because the translator reads it from there, and passes
// recoverable 1. Returns the code left in the global `kro_errno` rather than the call's own return
// value.
int translate(int **table, int opn, int err) {
    auto d = fresh_descriptor("/dev/nst0", table);
    errno = err;
    kro_translate_error(d.get(), opn, "a test call", -1, "test", 1);
    return kro_errno;
}

// The names array carries an entry for `KRO_MAX_ERROR` itself and a null slot after it.
// `kro::messages` is pinned separately: its `KRO_EPARTIALWRITE` slot holds the `KRO_MAX_ERROR`
// name, while `kro_ascii_error` holds `KRO_EPARTIALWRITE` there.
TEST(ErrorNames, SentinelsAndOddSlots) {
    EXPECT_STREQ(kro_ascii_error[KRO_SUCCESS], "KRO_SUCCESS");
    EXPECT_STREQ(kro_ascii_error[KRO_EPARTIALWRITE], "KRO_EPARTIALWRITE");
    EXPECT_STREQ(kro_ascii_error[KRO_MAX_ERROR], "KRO_MAX_ERROR");
    EXPECT_EQ(kro_ascii_error[KRO_MAX_ERROR + 1], nullptr);
    EXPECT_STREQ(kro::messages[KRO_ENOTBOT], "KRO_ENOTBOT");
    EXPECT_STREQ(kro::messages[KRO_EPARTIALWRITE], "KRO_MAX_ERROR");
}

// Each row must equal the base row except at the listed error numbers.
TEST(Translation, RowsDifferFromBaseOnlyWhereListed) {
    // `diffs` maps an errno slot to the code that row gives instead of the base row's. An empty
    // map means the row must equal the base row in every slot.
    struct Row {
        const char *name;
        const int *row;
        std::map<int, int> diffs;
    };
    const Row rows[] = {
        {"in", kro_trans_in, {}},
        {"in_Linux", kro_trans_in_Linux, {{5, KRO_EBLANK}}},
        {"in_AIX", kro_trans_in_AIX, {{5, KRO_EBLANK}, {22, KRO_EBLKSIZE}, {31, KRO_EIO}}},
        {"out",
         kro_trans_out,
         {{1, KRO_EROFS}, {9, KRO_EROFS}, {22, KRO_EBLKSIZE}, {28, KRO_ENOSPC}}},
        {"out_AIX",
         kro_trans_out_AIX,
         {{1, KRO_EROFS}, {9, KRO_EROFS}, {22, KRO_EBLKSIZE}, {28, KRO_ENOSPC}, {31, KRO_EIO}}},
        {"open",
         kro_trans_open,
         {{4, KRO_ENOENT},
          {5, KRO_ENOTAPE},
          {6, KRO_ENODEV},
          {7, KRO_EFAULT},
          {8, KRO_EFAULT},
          {14, KRO_ENOENT},
          {19, KRO_ENODEV},
          {21, KRO_ENODEV},
          {22, KRO_ENOENT},
          {28, KRO_EFAULT}}},
        {"skiprec",
         kro_trans_skiprec,
         {{5, KRO_EFILEMARK},
          {6, KRO_ENXIO},
          {11, KRO_EBUSY},
          {22, KRO_ENOENT},
          {27, KRO_EFILEMARK},
          {28, KRO_EFILEMARK}}},
        {"skipf",
         kro_trans_skipf,
         {{5, KRO_EBLANK}, {6, KRO_ENXIO}, {22, KRO_ENOENT}, {27, KRO_EBLANK}}},
        {"skipf_AIX",
         kro_trans_skipf_AIX,
         {{5, KRO_EBLANK}, {6, KRO_ENXIO}, {22, KRO_ENOENT}, {27, KRO_EBLANK}, {31, KRO_EBLANK}}},
        {"skipr",
         kro_trans_skipr,
         {{5, KRO_ELEADER},
          {6, KRO_ENXIO},
          {22, KRO_ENOENT},
          {27, KRO_ELEADER},
          {28, KRO_ELEADER}}},
        {"skipr_AIX",
         kro_trans_skipr_AIX,
         {{5, KRO_ELEADER},
          {6, KRO_ENXIO},
          {22, KRO_ENOENT},
          {27, KRO_ELEADER},
          {28, KRO_ELEADER},
          {31, KRO_ELEADER}}},
        {"skiprew_AIX",
         kro_trans_skiprew_AIX,
         {{5, KRO_ENOTAPE},
          {6, KRO_ENOTAPE},
          {22, KRO_ENOENT},
          {27, KRO_ENOTAPE},
          {28, KRO_ENOTAPE},
          {30, KRO_ENOTAPE},
          {31, KRO_ELEADER}}},
        {"chall",
         kro_trans_chall,
         {{6, KRO_ENXIO},
          {8, KRO_EPERM},
          {9, KRO_EPERM},
          {17, KRO_ENOENT},
          {18, KRO_ENOENT},
          {22, KRO_ENOENT},
          {28, KRO_EIO},
          {30, KRO_EPERM}}},
    };
    // Spot checks of the base row itself, at the numbers the rows revolve around.
    const std::map<int, int> base = {
        {0, KRO_SUCCESS},        {4, KRO_EUNRECOVERED}, {5, KRO_EIO},       {11, KRO_ENOTAPE},
        {12, KRO_ENOMEM},        {22, KRO_ERANGE},      {25, KRO_ENOTTAPE}, {28, KRO_EBLANK},
        {44, KRO_ENOTSUPPORTED}, {45, KRO_EBUSY},       {48, KRO_EBLANK},   {49, KRO_EIO}};
    // Pins the base row first, so a change to it shows up here rather than as a mismatch in every
    // derived row.
    for (auto [i, code] : base)
        EXPECT_EQ(kro_trans_in[i], code) << "base slot " << i;
    for (const Row &r : rows)
        for (int i = 0; i < KRO_ERRNO_SLOTS; ++i) {
            auto it = r.diffs.find(i);
            // For example, `in_AIX` slot 22 must give `KRO_EBLKSIZE`, while slot 23 must give
            // whatever `kro_trans_in[23]` holds.
            EXPECT_EQ(r.row[i], it == r.diffs.end() ? kro_trans_in[i] : it->second)
                << r.name << " slot " << i;
        }
}

// Each table of tables is indexed by operation number. In the Linux table, operations 9 and 13
// both lead to the same `kro_trans_out` row.
TEST(Translation, TablesOfTablesPickTheirRows) {
    EXPECT_EQ(kro_trans_table[KRO_OPN_READ], kro_trans_in);
    EXPECT_EQ(kro_trans_table_Linux[KRO_OPN_READ], kro_trans_in_Linux);
    EXPECT_EQ(kro_trans_table_AIX[KRO_OPN_READ], kro_trans_in_AIX);
    EXPECT_EQ(kro_trans_table_AIX[KRO_OPN_REWIND], kro_trans_skiprew_AIX);
    EXPECT_EQ(kro_trans_table_AIX[KRO_OPN_RSKIPFM], kro_trans_skipr_AIX);
    EXPECT_EQ(kro_trans_table_Linux[KRO_OPN_RSKIPFM], kro_trans_skipr);
    EXPECT_EQ(kro_trans_table_Linux[KRO_OPN_CHALL], kro_trans_chall);
    EXPECT_EQ(kro_trans_table_Linux[KRO_OPN_OPEN], kro_trans_open);
    EXPECT_EQ(kro_trans_table_Linux[9], kro_trans_out);
    EXPECT_EQ(kro_trans_table_Linux[13], kro_trans_out);
}

// Traced example: a Linux read failing with EIO (5) uses `in_Linux` slot 5 and gives `KRO_EBLANK`,
// while the generic table's base slot 5 gives `KRO_EIO`. The write with errno 48 would give
// `KRO_EBLANK` from the row, but the outcome expected is `KRO_EIO`. A file-mark write gives
// `KRO_EIO` for every errno listed here, including 0, except EOVERFLOW.
TEST(Translation, Outcomes) {
    struct Case {
        int **table;
        int opn;
        int err;
        int code;
    };
    const Case cases[] = {
        {kro_trans_table_Linux, KRO_OPN_READ, EIO, KRO_EBLANK},
        {kro_trans_table, KRO_OPN_READ, EIO, KRO_EIO},
        {kro_trans_table_Linux, KRO_OPN_REWIND, EIO, KRO_ELEADER},
        {kro_trans_table_AIX, KRO_OPN_REWIND, EIO, KRO_ENOTAPE},
        {kro_trans_table_Linux, KRO_OPN_WRITE, ENOSPC, KRO_ENOSPC},
        {kro_trans_table_Linux, KRO_OPN_READ, ENOSPC, KRO_EBLANK},
        // Blank tape is never the outcome of a write, nor anything but an
        // I/O error that of a file-mark write.
        {kro_trans_table_Linux, KRO_OPN_WRITE, 48, KRO_EIO},
        {kro_trans_table_Linux, KRO_OPN_WRITEFM, ENOSPC, KRO_EIO},
        {kro_trans_table_Linux, KRO_OPN_WRITEFM, EROFS, KRO_EIO},
        {kro_trans_table_Linux, KRO_OPN_WRITEFM, 0, KRO_EIO},
        // An oversized block goes through the ENOMEM slot and skips the
        // final rules.
        {kro_trans_table_Linux, KRO_OPN_READ, EOVERFLOW, KRO_ENOMEM},
        {kro_trans_table_Linux, KRO_OPN_WRITEFM, EOVERFLOW, KRO_ENOMEM},
        {kro_trans_table_Linux, KRO_OPN_OPEN, EBUSY, KRO_EBUSY},
        {kro_trans_table_Linux, KRO_OPN_OPEN, ENXIO, KRO_ENODEV},
    };
    for (const Case &c : cases)
        EXPECT_EQ(translate(c.table, c.opn, c.err), c.code)
            << "opn " << c.opn << " errno " << c.err;
}

// Errno 200 lies past the row slots; every operation in all three tables of tables is expected to
// give `KRO_EIO` for it.
TEST(Translation, LargeErrnoUsesLastSlotInEveryRow) {
    for (int **table : {kro_trans_table, kro_trans_table_Linux, kro_trans_table_AIX})
        for (int opn = 0; opn < KRO_NUM_OPNS; ++opn)
            EXPECT_EQ(translate(table, opn, 200), KRO_EIO) << "opn " << opn;
}

// The translator returns the result it was given, -1 here, and leaves `errno` as it found it, so
// callers can still read the system error afterwards.
TEST(Translation, RestoresErrnoAndReturnsFailure) {
    auto d = fresh_descriptor();
    errno = EIO;
    EXPECT_EQ(kro_translate_error(d.get(), KRO_OPN_READ, "op", -1, "what", 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(kro_errno, KRO_EBLANK);
}

// With a result of 512 the call counts as a success even though `errno` still holds EIO. The
// earlier message stays in place and nothing is latched.
TEST(Translation, SuccessLeavesMessageAlone) {
    auto d = fresh_descriptor();
    kro_eprintf("Ok\n");
    errno = EIO;
    EXPECT_EQ(kro_translate_error(d.get(), KRO_OPN_WRITE, "op", 512, "what", 0), 512);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    EXPECT_STREQ(kro_get_error(nullptr), "Ok\n");
    EXPECT_EQ(d->unrecovered_error, 0);
}

// A null descriptor yields `KRO_EFAULT`, and the message is built from the operation text alone,
// since there is no device name.
TEST(Translation, NullDescriptor) {
    EXPECT_EQ(kro_translate_error(nullptr, KRO_OPN_READ, "a read() system call", -1, "kro_read", 0),
              -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "a read() system call called with NULL kro_descriptor\n");
}

// No device file is open, so the message names the descriptor's base name. It spells out errno 5,
// the code's name and number, and its meaning. Because recoverable is 0, it also carries the
// paragraph about the unknown position.
TEST(Description, NamesBaseNameWhenNoDeviceOpen) {
    auto d = fresh_descriptor("/dev/nst0");
    errno = EIO;
    kro_translate_error(d.get(), KRO_OPN_WRITE, "a write() system call", -1, "kro_write", 0);
    const std::string expected =
        "kro_write: doing a write() system call on /dev/nst0 returned -1,\n"
        "\terrno 5, => result -1, kro error KRO_EIO(9), meaning \n"
        "\tthat an unrecoverable error occurred due to bad or damaged tape \n"
        "\tor bad or dirty tape heads.\n"
        "\tWe are now not at an unknown tape position and are \n"
        "\tunable to proceed without possibly damaging the tape.  This \n"
        "\tmessage will repeat until a rewind of the tape is performed.\n";
    // The out parameter receives the current `kro_errno` alongside the message.
    int code = -1;
    EXPECT_EQ(kro_get_error(&code), expected);
    EXPECT_EQ(code, KRO_EIO);
}

// `which_is_open` 1 selects `devinfo[1]`, so `/dev/sg0` is named rather than the base name.
// Recoverable 1 drops the paragraph about the tape position.
TEST(Description, NamesOpenDeviceFileAndOmitsTailWhenRecoverable) {
    auto d = fresh_descriptor("/dev/nst0");
    char row0[] = "/dev/nst0";
    char row1[] = "/dev/sg0";
    d->devinfo[0].device_name = row0;
    d->devinfo[1].device_name = row1;
    d->which_is_open = 1;
    kro_errno = KRO_EBUSY;
    errno = EBUSY;
    EXPECT_EQ(kro_describe_error(d.get(), KRO_OPN_OPEN, "an open() system call", -1, -1,
                                 "kro_open_dev", 1),
              -1);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_open_dev: doing an open() system call on /dev/sg0 returned -1,\n"
                 "\terrno 16, => result -1, kro error KRO_EBUSY(13), meaning \n"
                 "\tthat some other process is using the drive at this time.\n");
}

// Without recovery, locate, read and write latch level 1, while file-mark write, rewind and open
// latch level 2. Either way the position is marked unknown. With recovery, nothing is latched and
// the position stays valid.
TEST(Description, LatchesUnrecoveredLevel) {
    struct Case {
        int opn;
        int recoverable;
        int level;
        int valid;
    };
    const Case cases[] = {
        {KRO_OPN_LOCATE, 0, 1, 0},  {KRO_OPN_READ, 0, 1, 0},   {KRO_OPN_WRITE, 0, 1, 0},
        {KRO_OPN_WRITEFM, 0, 2, 0}, {KRO_OPN_REWIND, 0, 2, 0}, {KRO_OPN_OPEN, 0, 2, 0},
        {KRO_OPN_WRITE, 1, 0, 1},   {KRO_OPN_REWIND, 1, 0, 1},
    };
    for (const Case &c : cases) {
        auto d = fresh_descriptor();
        d->current_valid = 1;
        errno = EIO;
        EXPECT_EQ(kro_translate_error(d.get(), c.opn, "op", -1, "what", c.recoverable), -1);
        EXPECT_EQ(d->unrecovered_error, c.level) << "opn " << c.opn;
        EXPECT_EQ(d->current_valid, c.valid) << "opn " << c.opn;
    }
}

// Code 77 lies past the names table. The message is expected to use the `KRO_MAX_ERROR` name but
// still print the number 77.
TEST(Description, UnknownCodeStaysInsideTheTables) {
    auto d = fresh_descriptor();
    kro_errno = 77;
    errno = 0;
    kro_describe_error(d.get(), KRO_OPN_READ, "op", -1, -1, "what", 1);
    EXPECT_NE(std::strstr(kro_get_error(nullptr), "kro error KRO_MAX_ERROR(77)"), nullptr);
}

// The buffer keeps at most 511 characters, so the 600-character input is cut to its first 511.
TEST(Eprintf, TruncatesAt511Characters) {
    const std::string longer(600, 'x');
    kro_eprintf("%s", longer.c_str());
    EXPECT_EQ(std::strlen(kro_eprint_buf), 511u);
    EXPECT_EQ(std::string(kro_eprint_buf), longer.substr(0, 511));
}

// The previous message may be passed as an argument even though `kro_get_error` hands back that
// same buffer. The result is still the joined text.
TEST(Eprintf, MayQuoteThePreviousMessage) {
    kro_eprintf("first");
    kro_eprintf("%s and second", kro_get_error(nullptr));
    EXPECT_STREQ(kro_get_error(nullptr), "first and second");
}

} // namespace
