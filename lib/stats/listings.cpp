// Listings of statistics-database records: one record, the whole history as
// columns (newest on the left), and the history of a single statistic.
#include <cstdio>

#include "entry/entry_checks.h"
#include "kro/errors.h"
#include "kro/stats.h"

namespace {

constexpr const char *kRecordArg = "statitics buffer pointer";
constexpr const char *kStreamArg = "stdio file handle";
constexpr const char *kClosingLine = "- is -\n";
constexpr const char *kOutOfRange =
    "kro_extract_statdb was given an out of range statistic number.";

// The first positions of a database record: vendor, product, firmware and
// serial number, shown once above the history's columns.
constexpr int kIdentityStats = 4;

const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

const char *statdb_name(int k) { return kro_stat_names[kro_statdb_stats[k]]; }

// The history and each of its records must be there.
int check_history(kro_statdb_buf *h, const char *op, const char *arg) {
    if (kro::check_pointer(h, op, arg) < 0)
        return -1;
    for (int i = 0; i < KRO_STATDB_HISTORY; ++i)
        if (kro::check_pointer(h[i], op, arg) < 0)
            return -1;
    return 0;
}

// The database position holding statistic n: the last statistic kept in the
// database at or before n (a statistic that is not kept selects the nearest
// one before it).
int statdb_column(int n) {
    int column = -1;
    for (int i = 0; i <= n; ++i)
        if (kro_numeric_tab[i] != KRO_STAT_PLAIN)
            ++column;
    return column;
}

} // namespace

extern "C" int kro_dump_statdb(kro_statdb_buf db, FILE *pf) {
    constexpr const char *op = "kro_dump_statdb";
    kro::begin_operation(op);
    if (kro::check_pointer(db, op, kRecordArg) < 0 || kro::check_pointer(pf, op, kStreamArg) < 0)
        return -1;
    for (int k = 0; k < KRO_NUM_STATDB; ++k)
        std::fprintf(pf, "%s\t%s\n", statdb_name(k), shown(db->value[k]));
    std::fputs(kClosingLine, pf);
    return 0;
}

extern "C" int kro_dump_statdbs(kro_statdb_buf *h, FILE *pf) {
    constexpr const char *op = "kro_dump_statdbs";
    kro::begin_operation(op);
    if (check_history(h, op, kRecordArg) < 0 || kro::check_pointer(pf, op, kStreamArg) < 0)
        return -1;
    for (int k = 0; k < kIdentityStats; ++k)
        std::fprintf(pf, "%s\t %s\n", statdb_name(k), shown(h[0]->value[k]));
    for (int k = kIdentityStats; k < KRO_NUM_STATDB; ++k) {
        std::fprintf(pf, "%s\t", statdb_name(k));
        for (int i = 0; i < KRO_STATDB_HISTORY; ++i)
            std::fprintf(pf, "%12s\t", shown(h[i]->value[k]));
        std::fputc('\n', pf);
    }
    std::fputs(kClosingLine, pf);
    return 0;
}

extern "C" int kro_extract_statdb(kro_statdb_buf *h, FILE *pf, int stat) {
    constexpr const char *op = "kro_extract_statdb";
    kro::begin_operation(op);
    if (check_history(h, op, "statistics db data pointer") < 0 ||
        kro::check_pointer(pf, op, kStreamArg) < 0)
        return -1;
    if (stat < 0 || stat >= KRO_NUM_STATS) {
        kro_eprintf("%s", kOutOfRange);
        kro_errno = KRO_EFAULT;
        return -1;
    }
    const int column = statdb_column(stat);
    for (int i = 0; i < KRO_STATDB_HISTORY; ++i)
        std::fprintf(pf, "%s\t", shown(h[i]->value[column]));
    std::fputc('\n', pf);
    return 0;
}
