// The calls that collect from a drive (statistics, partitions, labels) on a
// drive that is missing, busy, empty or unloaded: a call that collected
// nothing it was asked for fails with the code of what failed, never 0. A
// drive without a tape still answers: it says it has none.
#include "vdrive_fixture.h"

#include <functional>

#include "entry/keep_outcome.h"

namespace {

using kro::testing::VDriveDirTest;

enum Condition { Missing, Busy, Empty, Unloaded, kConditions };
constexpr const char *kConditionNames[kConditions] = {"missing", "busy", "empty", "unloaded"};

// A call's result: 0 or more when it collected, negative otherwise.
using Call = std::function<long(kro_descriptor)>;

// Releasing a record resets the library's code and message: the call's
// outcome is kept across it.
template <class T> long released(long result, T *record, void (*release)(T *)) {
    kro::KeepOutcome outcome;
    release(record);
    return result;
}
void free_stat(kro_stat *b) { kro_free_stat(b); }
void free_statdb(kro_statdb *b) { kro_free_statdb(b); }

long collected_pair(kro_stat_buf *pair) {
    return pair == nullptr ? -1 : released(0, pair, kro_free_stats);
}

long collected_history(kro_statdb_buf *h) {
    return h == nullptr ? -1 : released(0, h, kro_free_statdbs);
}

// KRO_SUCCESS: the call collects (a result of 0 or more); any other code:
// the call fails with that code. kro_stats_status answers a busy drive
// with its KRO_BUSY bit instead (kBusyBit).
constexpr int kBusyBit = -1;

struct Row {
    const char *name;
    Call call;
    int expected[kConditions];
};

// clang-format off
const Row kRows[] = {
    {"kro_get_stats",        [](kro_descriptor d) { kro_stat_buf b = kro_alloc_stat(); return released(kro_get_stats(d, b), b, free_stat); },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_stats_status",     [](kro_descriptor d) { return static_cast<long>(kro_stats_status(d, 0)); },
     {KRO_ENOENT, kBusyBit,  KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_init_stats",       [](kro_descriptor d) { return collected_pair(kro_init_stats(d)); },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_update_stats",     [](kro_descriptor d) { kro_stat_buf *p = kro_alloc_stats(); return released(kro_update_stats(d, p), p, kro_free_stats); },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_get_statdb",       [](kro_descriptor d) { kro_statdb_buf b = kro_alloc_statdb(); return released(kro_get_statdb(d, b), b, free_statdb); },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_init_statdb",      [](kro_descriptor d) { return collected_history(kro_init_statdb(d)); },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_update_statdb",    [](kro_descriptor d) { kro_statdb_buf *h = kro_alloc_statdbs(); return released(kro_update_statdb(d, h), h, kro_free_statdbs); },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_dump_rsdata",      [](kro_descriptor d) { FILE *f = std::tmpfile(); const long r = kro_dump_rsdata(d, f); std::fclose(f); return r; },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    // The drive answers its partition page without a tape.
    {"kro_get_partitions",   [](kro_descriptor d) { kro_part_table t{}; return static_cast<long>(kro_get_partitions(d, &t)); },
     {KRO_ENOENT, KRO_EBUSY, KRO_SUCCESS, KRO_SUCCESS}},
    {"kro_cur_part",         [](kro_descriptor d) { return static_cast<long>(kro_cur_part(d)); },
     {KRO_ENOENT, KRO_EBUSY, KRO_ENOTAPE, KRO_ENOTAPE}},
    {"kro_verify_vol_label", [](kro_descriptor d) { char v[] = "VOL001"; return static_cast<long>(kro_verify_vol_label(d, KRO_DONTCHECK_HEADER, v, 0, 2)); },
     {KRO_ENOENT, KRO_EBUSY, KRO_ENOTAPE, KRO_ENOTAPE}},
};
// clang-format on

class UnansweringDrives : public VDriveDirTest {
  protected:
    // Drive n in the condition: drive 3 is never created (missing).
    std::string drive_in(Condition c) {
        switch (c) {
        case Missing:
            return "/dev/nst3";
        case Busy:
            create("partition", 0);
            set("busy=1", 0);
            return "/dev/nst0";
        case Empty:
            create("partition", 1);
            set("not-ready=1", 1);
            return "/dev/nst1";
        default:
            create("partition", 2);
            set("unload", 2);
            return "/dev/nst2";
        }
    }
};

TEST_F(UnansweringDrives, CollectingNothingIsAFailureWithItsCode) {
    for (int c = 0; c < kConditions; ++c) {
        const std::string node = drive_in(static_cast<Condition>(c));
        for (const Row &row : kRows) {
            SCOPED_TRACE(std::string(row.name) + " on a " + kConditionNames[c] + " drive");
            kro_descriptor d = kro_open(node.c_str(), 1);
            if (c == Missing) {
                // A name with nothing behind it is refused by the open
                // itself, with the code the calls would give.
                EXPECT_EQ(d, nullptr);
                EXPECT_STREQ(kro_ascii_error[kro_errno], kro_ascii_error[row.expected[c]]);
                if (d != nullptr)
                    kro_close(d);
                continue;
            }
            ASSERT_NE(d, nullptr);
            kro_errno = KRO_SUCCESS;
            const long r = row.call(d);
            const int code = kro_errno;
            const std::string message = kro_get_error(nullptr);
            const int want = row.expected[c];
            if (want == KRO_SUCCESS) {
                EXPECT_GE(r, 0) << message;
            } else if (want == kBusyBit) {
                EXPECT_EQ(r, KRO_BUSY) << message;
            } else {
                EXPECT_LT(r, 0);
                EXPECT_STREQ(kro_ascii_error[code], kro_ascii_error[want]) << message;
            }
            kro_close(d);
        }
    }
}

} // namespace
