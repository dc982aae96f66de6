/*
 * Tests kro::entry_checks, the gate a library call passes before acting, through the descriptor
 * fields it reads: which_is_open, unrecovered_error, async_pid and readonly. The results fix the
 * order of checks: a null descriptor, then a closed one, then the latched error level, then a
 * pending background operation. The read-only refusal comes after the level has been cleared. Each
 * rule set carries the call's name for messages and its own error-level rules, while plain_rules
 * checks only for null. check_pointer and entry tracing are tested alongside.
 */
#include <gtest/gtest.h>

#include "entry/entry_checks.h"
#include "kro.h"
#include "vdrive_fixture.h"

using kro::testing::fresh_descriptor;
namespace rules = kro::rules;

namespace {

// Passing the checks clears both kro_errno and the stored message from an earlier failure, so
// "stale" gives way to "Ok\n".
TEST(EntryChecks, AdmitsAndResetsOutcome) {
    auto d = fresh_descriptor();
    kro_errno = KRO_EIO;
    kro_eprintf("stale");
    EXPECT_EQ(kro::entry_checks(d.get(), rules::kro_read), 0);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    EXPECT_STREQ(kro_get_error(nullptr), "Ok\n");
}

TEST(EntryChecks, NullDescriptor) {
    EXPECT_EQ(kro::entry_checks(nullptr, rules::kro_write), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_write called with NULL kro_descriptor\n");
}

TEST(EntryChecks, ClosedDescriptorComesFirst) {
    auto d = fresh_descriptor();
    d->which_is_open = KRO_CLOSED_MARK;
    d->unrecovered_error = 2;
    d->async_pid = 99;
    EXPECT_EQ(kro::entry_checks(d.get(), rules::kro_read), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_read: called with closed kro descriptor");
}

TEST(EntryChecks, LatchedLevelKeepsTheOldMessage) {
    auto d = fresh_descriptor();
    d->unrecovered_error = 1;
    d->async_pid = 99; // the level is checked before the pending operation
    kro_eprintf("report of the failure that latched the level");
    EXPECT_EQ(kro::entry_checks(d.get(), rules::kro_write), -1);
    EXPECT_EQ(kro_errno, KRO_EUNRECOVERED);
    // A refusal at a latched level keeps the earlier message, so the caller can still read why the
    // level was set.
    EXPECT_STREQ(kro_get_error(nullptr), "report of the failure that latched the level");
}

TEST(EntryChecks, ThresholdsAndResets) {
    struct Case {
        kro::EntryRules rules;
        int level;
        int result;
        int level_after;
    };
    // Each case gives the rule set, the starting level, the expected result and the level
    // afterwards. kro_read refuses at level 1. kro_skip_fm passes and clears the level at 1 but
    // refuses at 2. kro_rewind, kro_erase and kro_write_vol_label clear even level 2. Plain
    // kro_status passes and leaves level 2 untouched.
    const Case cases[] = {
        {rules::kro_read, 1, -1, 1},           {rules::kro_get_position, 2, -1, 2},
        {rules::kro_skip_fm, 1, 0, 0},         {rules::kro_skip_fm, 2, -1, 2},
        {rules::kro_rewind, 2, 0, 0},          {rules::kro_erase, 1, 0, 0},
        {rules::kro_write_vol_label, 2, 0, 0}, {kro::plain_rules("kro_status"), 2, 0, 2},
    };
    for (const Case &c : cases) {
        auto d = fresh_descriptor();
        // unrecovered_error is a char field, hence the cast.
        d->unrecovered_error = static_cast<char>(c.level);
        EXPECT_EQ(kro::entry_checks(d.get(), c.rules), c.result) << c.rules.name;
        EXPECT_EQ(d->unrecovered_error, c.level_after) << c.rules.name;
    }
}

TEST(EntryChecks, PendingBackgroundOperation) {
    auto d = fresh_descriptor();
    d->async_pid = 4242;
    EXPECT_EQ(kro::entry_checks(d.get(), rules::kro_rewind), -1);
    EXPECT_EQ(kro_errno, KRO_EBUSY);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_rewind: Returning KRO_EBUSY because an asynchronous "
                                         "operation is still pending, pid 4242");
}

TEST(EntryChecks, ReadOnlyRefusesWritersOnly) {
    auto d = fresh_descriptor();
    d->readonly = 1;
    EXPECT_EQ(kro::entry_checks(d.get(), rules::kro_read), 0);
    EXPECT_EQ(kro::entry_checks(d.get(), rules::kro_writefm), -1);
    EXPECT_EQ(kro_errno, KRO_EROFS);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_writefm: called on read only kro descriptor");

    // The level is cleared before the read-only refusal.
    d->unrecovered_error = 2;
    // kro_write_vol_label clears level 2 first, as in the table, then hits the read-only refusal,
    // so the level stays cleared though the call fails.
    EXPECT_EQ(kro::entry_checks(d.get(), rules::kro_write_vol_label), -1);
    EXPECT_EQ(kro_errno, KRO_EROFS);
    EXPECT_EQ(d->unrecovered_error, 0);
}

TEST(EntryChecks, PlainRulesIgnoreDescriptorState) {
    auto d = fresh_descriptor();
    d->which_is_open = KRO_CLOSED_MARK;
    d->async_pid = 7;
    d->readonly = 1;
    EXPECT_EQ(kro::entry_checks(d.get(), kro::plain_rules("kro_status")), 0);
    // Plain rules still refuse a null descriptor, with the same message form as the full checks.
    EXPECT_EQ(kro::entry_checks(nullptr, kro::plain_rules("kro_status")), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_status called with NULL kro_descriptor\n");
}

TEST(EntryChecks, PointerArguments) {
    int x = 0;
    EXPECT_EQ(kro::check_pointer(&x, "kro_read", "data buffer pointer"), 0);
    EXPECT_EQ(kro::check_pointer(nullptr, "kro_read", "data buffer pointer"), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_read called with NULL data buffer pointer\n");
}

TEST(EntryChecks, TracesEntryAtLevelFour) {
    auto d = fresh_descriptor();
    // At level 3 nothing is printed; at level 4 the entry line names the call.
    for (int level : {3, 4}) {
        kro_debug = level;
        ::testing::internal::CaptureStderr();
        kro::entry_checks(d.get(), rules::kro_skip_rec);
        std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, level == 4 ? "Entering kro_skip_rec\n" : "");
    }
    // Reset so later tests run without tracing.
    kro_debug = 0;
}

} // namespace
