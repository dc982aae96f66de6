// Running totals of a drive's statistics: a pair of records holding the
// totals and the snapshot of the last collection, so that each update adds
// only what changed since the previous one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/collect.h"
#include "kro/errors.h"
#include "stats/record.h"

namespace {

constexpr int kTotals = 0;
constexpr int kSnapshot = 1;
constexpr const char *kPairAllocFailed = "kro_init_stats unable to allocate memory errno %d";

// Releases a pair and its records without touching the error report.
void release_pair(kro_stat_buf *pair) {
    if (pair == nullptr)
        return;
    release_stat(pair[kTotals]);
    release_stat(pair[kSnapshot]);
    std::free(pair);
}

// Above debug level 2 every step of an update is shown on standard error.
void trace_record(const char *title, kro_stat_buf b) {
    if (kro_debug < 3)
        return;
    std::fputs(title, stderr);
    kro_dump_stats(b, stderr);
}

} // namespace

extern "C" kro_stat_buf *kro_alloc_stats(void) {
    auto *pair = static_cast<kro_stat_buf *>(std::calloc(2, sizeof(kro_stat_buf)));
    if (pair != nullptr) {
        pair[kTotals] = kro_alloc_stat();
        pair[kSnapshot] = pair[kTotals] != nullptr ? kro_alloc_stat() : nullptr;
        if (pair[kSnapshot] != nullptr)
            return pair;
        release_pair(pair);
    }
    kro_errno = KRO_ENOMEM;
    kro_eprintf(kPairAllocFailed, errno);
    return nullptr;
}

extern "C" void kro_free_stats(kro_stat_buf *pair) { release_pair(pair); }

extern "C" kro_stat_buf *kro_init_stats(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_init_stats")) < 0)
        return nullptr;
    kro_stat_buf *pair = kro_alloc_stats();
    if (pair == nullptr)
        return nullptr;
    if (kro_get_stats(d, pair[kSnapshot]) < 0) {
        release_pair(pair);
        return nullptr;
    }
    return pair;
}

extern "C" int kro_update_stats(kro_descriptor d, kro_stat_buf *pair) {
    constexpr const char *op = "kro_update_stats";
    if (kro::entry_checks(d, kro::plain_rules(op)) < 0 ||
        kro::check_pointer(pair, op, "kro_stat_buf pair pointer") < 0 ||
        kro::check_pointer(pair[kTotals], op, "first kro_stat_buf") < 0 ||
        kro::check_pointer(pair[kSnapshot], op, "second kro_stat_buf") < 0)
        return -1;

    kro_stat_buf delta = kro_alloc_stat();
    kro_stat_buf fresh = delta != nullptr ? kro_alloc_stat() : nullptr;
    if (fresh == nullptr) {
        release_stat(delta);
        return -1;
    }
    const int collected = kro_get_stats(d, fresh);
    if (collected < 0) {
        release_stat(delta);
        release_stat(fresh);
        return collected;
    }

    kro_sub_stats(fresh, pair[kSnapshot], delta);
    trace_record("Old statistics", pair[kSnapshot]);
    trace_record("New statistics", fresh);
    trace_record("delta statistics", delta);
    trace_record("Old totals", pair[kTotals]);
    kro_add_stats(delta, pair[kTotals], pair[kTotals]);
    trace_record("New totals", pair[kTotals]);

    release_stat(pair[kSnapshot]);
    pair[kSnapshot] = fresh;
    release_stat(delta);
    return 0;
}
