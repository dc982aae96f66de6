// The statistics-database history: the last KRO_STATDB_HISTORY collections
// of the database statistics, newest first.
//
// Every text has one owner. A collection's texts move into the database
// record they are stored in (releasing what that record held), and the
// shift of the history releases the texts of the record that drops out, so
// that a history kept over a long run holds exactly its records' texts.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "entry/entry_checks.h"
#include "kro/collect.h"
#include "kro/errors.h"
#include "stats/record.h"

namespace {

constexpr const char *kHistoryAllocFailed = "kro_init_statdbs unable to allocate memory errno %d";

void clear_texts(kro_statdb_buf db) {
    for (char *&text : db->value) {
        std::free(text);
        text = nullptr;
    }
}

// Releases a history and its records without touching the error report.
void release_history(kro_statdb_buf *h) {
    if (h == nullptr)
        return;
    for (int i = 0; i < KRO_STATDB_HISTORY; ++i)
        release_statdb(h[i]);
    std::free(h);
}

} // namespace

extern "C" kro_statdb_buf *kro_alloc_statdbs(void) {
    auto *h =
        static_cast<kro_statdb_buf *>(std::calloc(KRO_STATDB_HISTORY, sizeof(kro_statdb_buf)));
    bool complete = h != nullptr;
    for (int i = 0; complete && i < KRO_STATDB_HISTORY; ++i)
        complete = (h[i] = kro_alloc_statdb()) != nullptr;
    if (complete)
        return h;
    release_history(h);
    kro_errno = KRO_ENOMEM;
    kro_eprintf(kHistoryAllocFailed, errno);
    return nullptr;
}

extern "C" void kro_free_statdbs(kro_statdb_buf *h) { release_history(h); }

extern "C" int kro_get_statdb(kro_descriptor d, kro_statdb_buf db) {
    kro::begin_operation("kro_get_statdb");
    if (kro::check_pointer(db, "kro_get_statdb", "statistics buffer pointer 1") < 0)
        return -1;
    kro_stat_buf collected = kro_alloc_stat();
    if (collected == nullptr)
        return -1;
    const int result = kro_get_stats(d, collected);
    // The record is filled whatever the outcome: a statistic the drive did
    // not give becomes absent.
    for (int k = 0; k < KRO_NUM_STATDB; ++k) {
        char *&slot = collected->value[kro_statdb_stats[k]];
        std::free(db->value[k]);
        db->value[k] = slot;
        slot = nullptr;
    }
    release_stat(collected);
    // A failed collection keeps its own report; a successful one ends as
    // every operation does.
    if (result >= 0) {
        kro::set_ok_message();
        kro_errno = KRO_SUCCESS;
    }
    return result;
}

extern "C" kro_statdb_buf *kro_init_statdb(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_init_statdb")) < 0)
        return nullptr;
    kro_statdb_buf *h = kro_alloc_statdbs();
    if (h == nullptr)
        return nullptr;
    if (kro_get_statdb(d, h[0]) < 0) {
        release_history(h);
        return nullptr;
    }
    return h;
}

extern "C" int kro_update_statdb(kro_descriptor d, kro_statdb_buf *h) {
    constexpr const char *op = "kro_update_statdbs";
    if (kro::entry_checks(d, kro::plain_rules(op)) < 0 ||
        kro::check_pointer(h, op, "kro_statdb_buf pointer") < 0)
        return -1;
    for (int i = 0; i < KRO_STATDB_HISTORY; ++i)
        if (kro::check_pointer(h[i], op, "kro_statdb_buf pointer") < 0)
            return -1;

    // The oldest record drops out and, emptied, becomes the newest.
    kro_statdb_buf oldest = h[KRO_STATDB_HISTORY - 1];
    clear_texts(oldest);
    std::memmove(h + 1, h, (KRO_STATDB_HISTORY - 1) * sizeof *h);
    h[0] = oldest;
    return kro_get_statdb(d, h[0]);
}
