// The statistics record: allocation, storing values, sum and difference,
// the per-drive operation word and clearing the drive's counters.
#include "stats/record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include <unistd.h>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "kro/background.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/lookup.h"
#include "scsi/pages.h"

namespace {

// Messages of the record operations.
constexpr const char *alloc_failed =
    "kro_alloc_stat: unable to allocate statistics buffer, errno %d\n";
// Reported by kro_extract_stats; the database extraction in the listings has its own copy of this
// message.
constexpr const char *out_of_range =
    "kro_extract_stats was given an out of range statistic number.";
constexpr const char *record_arg = "statistics buffer pointer";
constexpr const char *db_record_arg = "statistics DB buffer pointer";
// check_three names its arguments by index, in the order b1, b2, res.
constexpr const char *record_args[3] = {
    "statistics buffer pointer 1", "statistics buffer pointer 2", "statistics buffer pointer 3"};

// Commands that reset the drive's own counters.
/* clang-format off */
// REQUEST SENSE with the vendor bit 0x80 of the control byte: clears the counters of the extended sense.
constexpr kro::scsi::Query kClearSense    {"Clear Request Sense", {0x03, 0x00, 0x00, 0x00, 0x1E, 0x80},                         6, 30};
// LOG SELECT with PCR (parameter code reset) and PC 01: resets the log counters; sends no data.
constexpr kro::scsi::Query kLogCountReset {"Clear Request Sense", {0x4C, 0x02, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, 0};
/* clang-format on */
constexpr int kClearTimeout = 10; // seconds

// Sends one query; data, if any, arrive in reply.
int send(kro_descriptor d, const kro::scsi::Query &q, unsigned char *reply, int reply_len,
         bool sends) {
    // kro_do_scsi_command gets a pointer into this local copy, never into the constant query.
    auto cdb = q.cdb;
    // Every command sent through here gets the same 10-second timeout; the last argument is 1 only
    // for the command that sends instead of receiving.
    return kro_do_scsi_command(d, q.op, cdb.data(), q.cdb_len, reply, reply_len, kClearTimeout,
                               sends ? 1 : 0);
}

// Valid statistic numbers are 0 to KRO_NUM_STATS - 1; every public entry point and set_stat reject
// the others.
bool in_range(int n) { return n >= 0 && n < KRO_NUM_STATS; }

// Statistics for which this is false are carried over as text by the add and subtract operations,
// never as numbers.
bool combined(int n) { return kro_numeric_tab[n] != KRO_STAT_PLAIN; }

// A counter's value: the leading decimal number of its text, 0 when there
// is none. Read as 64 bits so that large drive counters add up correctly.
int64_t counter_value(const char *text) {
    // strtoll skips leading blanks and stops at the first non-digit, so "12 kB" gives 12 and "n/a"
    // gives 0. A number too large for long long comes back as LLONG_MAX or LLONG_MIN.
    long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int64_t>(v);
}

// Sum and difference of two counters, held at the 64-bit limits.
int64_t counter_sum(int64_t a, int64_t b) {
    int64_t v;
    // Addition overflows only when both operands share a sign, so b's sign picks the limit:
    // INT64_MAX + 1 gives INT64_MAX.
    if (__builtin_add_overflow(a, b, &v))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return v;
}

int64_t counter_difference(int64_t a, int64_t b) {
    int64_t v;
    // Subtraction overflows only when the signs differ, so b > 0 means the true result is below
    // INT64_MIN. For example, 0 - INT64_MIN gives INT64_MAX.
    if (__builtin_sub_overflow(a, b, &v))
        return b > 0 ? INT64_MIN : INT64_MAX;
    return v;
}

void store_number(kro_stat_buf b, int n, int64_t v) {
    // 32 bytes hold any int64_t: at most 19 digits, a sign and the NUL.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, v);
    set_stat(b, n, text, nullptr);
}

char *copy_text(const char *text, size_t len) {
    // len + 1 bytes, for the terminating NUL. On failure this returns null, and set_stat then
    // leaves the slot absent.
    char *copy = static_cast<char *>(std::malloc(len + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, len);
        copy[len] = '\0';
    }
    return copy;
}

int check_three(const char *op, kro_stat_buf b1, kro_stat_buf b2, kro_stat_buf res) {
    const kro_stat_buf args[3] = {b1, b2, res};
    for (int i = 0; i < 3; ++i)
        if (kro::check_pointer(args[i], op, record_args[i]) < 0)
            return -1;
    return 0;
}

} // namespace

void set_stat(kro_stat_buf b, int n, const char *start, const char *end) {
    if (b == nullptr || !in_range(n))
        return;
    char *old = b->value[n];
    // The slot is cleared before the copy, so a failed allocation leaves it absent rather than
    // pointing at freed text.
    b->value[n] = nullptr;

    if (start != nullptr) {
        size_t len;
        if (end == nullptr) {
            len = std::strlen(start);
        } else if (*end != '\0') {
            // A fixed-width field: stop at an embedded NUL, drop the padding.
            const void *nul = std::memchr(start, '\0', static_cast<size_t>(end - start));
            len = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start)
                      : static_cast<size_t>(end - start);
            // For example, a 6-byte field "DLT\0  " stops at the NUL, giving length 3, and "AB   "
            // trims to 2.
            while (len > 0 && start[len - 1] == ' ')
                --len;
        } else {
            // With no earlier NUL, the length runs right up to the NUL that end points at.
            const void *nul = std::memchr(start, '\0', static_cast<size_t>(end - start));
            len = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start)
                      : static_cast<size_t>(end - start);
        }
        b->value[n] = copy_text(start, len);
        KRO_TRACE(3, "Setting stat %d(%s) to %s\n", n, kro_stat_names[n],
                  b->value[n] ? b->value[n] : "(null)");
    }
    std::free(old);
}

namespace {

// Statistics records and database records share one life: zeroed on
// allocation, their texts released with them.
template <class Record> Record *alloc_record(const char *name) {
    kro::begin_operation(name);
    // calloc zeroes every value slot, so release_record may free all of them even if none was ever
    // set.
    auto *b = static_cast<Record *>(std::calloc(1, sizeof(Record)));
    if (b == nullptr) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf(alloc_failed, errno);
    }
    return b;
}

template <class Record> void release_record(Record *b) {
    if (b == nullptr)
        return;
    // Slots never set are null, and free ignores them.
    for (char *text : b->value)
        std::free(text);
    std::free(b);
}

template <class Record> int free_record(Record *b, const char *name, const char *arg) {
    kro::begin_operation(name);
    // Unlike release_record, a null record here is reported as a failure and returns -1.
    if (kro::check_pointer(b, name, arg) < 0)
        return -1;
    release_record(b);
    return 0;
}

} // namespace

void release_stat(kro_stat_buf b) { release_record(b); }

void release_statdb(kro_statdb_buf b) { release_record(b); }

extern "C" kro_stat_buf kro_alloc_stat(void) { return alloc_record<kro_stat>("kro_alloc_stat"); }

extern "C" int kro_free_stat(kro_stat_buf b) { return free_record(b, "kro_free_stat", record_arg); }

extern "C" kro_statdb_buf kro_alloc_statdb(void) {
    return alloc_record<kro_statdb>("kro_alloc_statdb");
}

extern "C" int kro_free_statdb(kro_statdb_buf b) {
    return free_record(b, "kro_free_statdb", db_record_arg);
}

// Returns the record's own text, not a copy; it stays valid until that slot is set again or the
// record is freed. A null result without kro_errno set means the statistic is absent.
extern "C" char *kro_extract_stats(kro_stat_buf b, int n) {
    kro::begin_operation("kro_extract_stats");
    if (kro::check_pointer(b, "kro_extract_stats", record_arg) < 0)
        return nullptr;
    if (!in_range(n)) {
        kro_eprintf("%s", out_of_range);
        kro_errno = KRO_EFAULT;
        return nullptr;
    }
    return b->value[n];
}

// For each slot: a numeric statistic present in both records gets a saturated sum; otherwise b2's
// text wins, then b1's. When both are absent, res is left as it was rather than cleared. For
// example, "30" + "12" gives "42".
extern "C" void kro_add_stats(kro_stat_buf b1, kro_stat_buf b2, kro_stat_buf res) {
    kro::begin_operation("kro_add_stats");
    if (check_three("kro_add_stats", b1, b2, res) < 0)
        return;
    for (int n = 0; n < KRO_NUM_STATS; ++n) {
        const char *v1 = b1->value[n];
        const char *v2 = b2->value[n];
        if (combined(n) && v1 && v2)
            store_number(res, n, counter_sum(counter_value(v1), counter_value(v2)));
        else if (v2)
            set_stat(res, n, v2, nullptr);
        else if (v1)
            set_stat(res, n, v1, nullptr);
    }
}

// Unlike addition, b1's text wins for non-numeric slots. A numeric value present only in b2 is
// negated, so "40" alone in b2 gives "-40". As with addition, a slot absent from both records
// leaves res untouched.
extern "C" void kro_sub_stats(kro_stat_buf b1, kro_stat_buf b2, kro_stat_buf res) {
    kro::begin_operation("kro_sub_stats");
    if (check_three("kro_sub_stats", b1, b2, res) < 0)
        return;
    for (int n = 0; n < KRO_NUM_STATS; ++n) {
        const char *v1 = b1->value[n];
        const char *v2 = b2->value[n];
        if (combined(n) && v1 && v2)
            store_number(res, n, counter_difference(counter_value(v1), counter_value(v2)));
        else if (v1)
            set_stat(res, n, v1, nullptr);
        else if (v2 && combined(n))
            store_number(res, n, counter_difference(0, counter_value(v2)));
        else if (v2)
            set_stat(res, n, v2, nullptr);
    }
}

extern "C" long kro_get_stat_ops(const char *key) {
    KRO_TRACE(4, "Entering: get_stat_ops\n");
    // A null or empty key selects no operations and skips the table.
    if (key == nullptr || *key == '\0')
        return 0;
    // The table ends at its null key. Rows are tried in order and the first match wins, so
    // specific products must precede the bare level digits.
    for (int i = 0; kro_stat_op_tab[i].key != nullptr; ++i) {
        if (kro_matches(key, kro_stat_op_tab[i].key)) {
            KRO_TRACE(2, "found stat_op == %x\n", i);
            return static_cast<long>(kro_stat_op_tab[i].word);
        }
    }
    return 0;
}

namespace {

int clear_stats(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_clear_stats")) < 0)
        return -1;

    // With the helper, its result is returned and nothing below is sent from this process.
    if (kro::needs_suid_helper(d))
        return kro::run_suid_helper(d, {"-c", d->basename ? d->basename : ""},
                                    "kro_clear_stats: exec of kro_suid failed\n", "kro_clear_stats",
                                    {.traced = false});

    // Only controllers whose name starts with "SCSI" are queried. For any other, word stays 0,
    // nothing is sent and 0 is returned.
    const bool scsi = d->controller != nullptr && std::strncmp(d->controller, "SCSI", 4) == 0;
    // This first word only decides whether INQUIRY runs; the table lookup then replaces it.
    long word = scsi ? (KRO_DO_INQ | KRO_DO_RS) : 0;
    int result = 0;

    if (word & KRO_DO_INQ) {
        namespace inq = kro::scsi::inquiry;
        unsigned char reply[256] = {};
        result = send(d, kro::scsi::kInquiry, reply, kro::scsi::kInquiry.reply_len, false);
        if (result < 0)
            return result;
        // Terminates the product field in place, so it is compared and stored with the padding the
        // drive sent.
        reply[inq::kProduct + inq::kProductLen] = '\0';
        const char *product = reinterpret_cast<const char *>(&reply[inq::kProduct]);
        if (d->prod_id == nullptr || std::strcmp(d->prod_id, product) != 0) {
            // The copy is made before the old text is freed, so a failed allocation leaves prod_id
            // unchanged.
            char *copy = strdup(product);
            if (copy == nullptr) {
                kro_errno = KRO_ENOMEM;
                kro_eprintf("kro_clear_stats: unable to allocate memory, errno %d\n", errno);
                return -1;
            }
            std::free(d->prod_id);
            d->prod_id = copy;
        }
        // The drive's word, looked up as statistics collection does. It is
        // looked up every time: a drive already known must be cleared too.
        std::string key(1, static_cast<char>('0' + (reply[inq::kVersion] & 0x03)));
        key += kro_unalias(d->prod_id);
        // If no row matches, the word is 0: nothing is cleared and the INQUIRY result is returned.
        word = kro_get_stat_ops(key.c_str());
    }
    if (word & KRO_DO_EXB_RS) {
        unsigned char sense[kClearSense.reply_len] = {};
        result = send(d, kClearSense, sense, kClearSense.reply_len, false);
        if (result < 0)
            return result;
    }
    if (word & KRO_DO_LS) {
        result = send(d, kLogCountReset, nullptr, 0, true);
        if (result < 0)
            return result;
    }
    // The result of the last command that was sent.
    return result;
}

} // namespace

extern "C" int kro_clear_stats(kro_descriptor d) {
    return kro::c_border("kro_clear_stats", -1, [&] { return clear_stats(d); });
}

extern "C" char *kro_get_prod_id(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_prod_id")) < 0)
        return nullptr;
    // The descriptor's own text. A clear that sees a new product frees it, so callers must not
    // keep this pointer across kro_clear_stats.
    return d->prod_id;
}

// The texts live in a buffer of the calling thread until its next call.
extern "C" char *kro_itoa(long n) {
    // Each thread has its own buffer; the next call on the same thread overwrites the text.
    thread_local char text[128];
    std::snprintf(text, sizeof text, "%ld", n);
    return text;
}

extern "C" char *kro_dtoa(double x) {
    // "%.0f" of a very large value runs past 128 characters; it is cut.
    thread_local char text[128];
    // Rounded to a whole number with no decimal point, so 3.7 gives "4".
    std::snprintf(text, sizeof text, "%.0f", x);
    return text;
}
