// How a drive is doing, in one call: the TapeAlert flags it raises, whether
// it wants cleaning, and its error counters. Drives that keep the standard
// log pages answer from them; older drives from their sense data, through
// the statistics.
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "kro/collect.h"
#include "kro/errors.h"
#include "kro/health.h"
#include "kro/log_pages.h"
#include "kro/stats.h"

namespace kro::health {
namespace {

// Fills a kro_health record for one drive. run resets the record, lists the drive's log pages and
// then fills it in a fixed order: TapeAlert, then the read and write error-counter pages, then the
// statistics. Each page step is skipped when the drive does not list that page. The statistics
// step comes last because it reads the flags and counters the earlier steps stored. Any value left
// at -1 was not learned.
constexpr int kWriteErrorPage = 0x02;
constexpr int kReadErrorPage = 0x03;
constexpr int kTapeAlertPage = 0x2E;

// Parameters of the error-counter pages.
constexpr int kTotalCorrected = 0x0003;
constexpr int kTotalBytes = 0x0005;
constexpr int kTotalUncorrected = 0x0006;

// TapeAlert flags that ask for cleaning.
constexpr int kCleanNow = 0x14;
constexpr int kCleanPeriodic = 0x15;

// Points into the health record's counters for one direction, so that error_counters can serve
// both the read page and the write page.
struct Direction {
    int64_t *corrected, *uncorrected, *bytes;
};

using StatRecord = std::unique_ptr<kro_stat, decltype(&kro_free_stat)>;

class Inquiry {
  public:
    // page_ is sized once to KRO_LOG_PAGE_MAX, and every read_page reuses it.
    Inquiry(kro_descriptor d, kro_health &h) : d_(d), h_(h), page_(KRO_LOG_PAGE_MAX) {}

    int run();

  private:
    bool listed(int page) const;
    int read_page(int page);
    int tapealert();
    int error_counters(int page, const Direction &into);
    int statistics();

    kro_descriptor d_;
    kro_health &h_;
    std::array<unsigned char, 64> codes_{};
    // Holds the count returned by kro_get_log_pages; run stops on a negative count before listed
    // ever reads it.
    int n_codes_ = 0;
    std::vector<unsigned char> page_;
    // The byte count of the last read, which bounds the parameter walk over page_.
    int page_bytes_ = 0;
};

bool Inquiry::listed(int page) const {
    for (int i = 0; i < n_codes_; ++i)
        if (codes_[static_cast<std::size_t>(i)] == page)
            return true;
    return false;
}

int Inquiry::read_page(int page) {
    page_bytes_ = kro_get_log_page(d_, page, page_.data(), static_cast<int>(page_.size()));
    return page_bytes_;
}

int Inquiry::tapealert() {
    if (!listed(kTapeAlertPage))
        return 0;
    if (read_page(kTapeAlertPage) < 0)
        return -1;
    h_.tapealert = 1;
    kro_log_param p;
    int offset = 0;
    int more;
    while ((more = kro_next_log_param(page_.data(), page_bytes_, &offset, &p)) == 1) {
        // A flag counts as raised when bit 0 of its last value byte is set; a parameter with no
        // value bytes never counts.
        const bool raised = p.length > 0 && (p.value[p.length - 1] & 0x01) != 0;
        // Codes outside 1..KRO_TAPE_ALERT_FLAGS are dropped, and the count cap keeps raised within
        // its bounds.
        if (raised && p.code >= 1 && p.code <= KRO_TAPE_ALERT_FLAGS &&
            h_.n_raised < KRO_TAPE_ALERT_FLAGS)
            h_.raised[h_.n_raised++] = p.code;
    }
    // The walk ends on the first result other than 1, and that result is returned; run treats a
    // negative one as failure.
    return more;
}

int Inquiry::error_counters(int page, const Direction &into) {
    if (!listed(page))
        return 0;
    if (read_page(page) < 0)
        return -1;
    kro_log_param p;
    int offset = 0;
    int more;
    while ((more = kro_next_log_param(page_.data(), page_bytes_, &offset, &p)) == 1) {
        if (p.format != KRO_LOG_NUMBER)
            continue;
        // Clearing the top bit keeps the counter non-negative, so it never reads as the -1 that
        // means unknown. For example, all 64 bits set becomes INT64_MAX.
        const auto value = static_cast<int64_t>(p.number & INT64_MAX);
        if (p.code == kTotalCorrected)
            *into.corrected = value;
        else if (p.code == kTotalUncorrected)
            *into.uncorrected = value;
        else if (p.code == kTotalBytes)
            *into.bytes = value;
    }
    return more;
}

// Cleaning, and the error counts of drives without error-counter pages.
int Inquiry::statistics() {
    StatRecord stats(kro_alloc_stat(), &kro_free_stat);
    if (stats == nullptr) {
        report_out_of_memory("kro_get_health");
        return -1;
    }
    // Statistics that the drive could not all give still serve.
    if (kro_get_stats(d_, stats.get()) < 0 && kro_errno != KRO_EPARTIALSTAT)
        return -1;
    const auto number = [&](int n) -> int64_t {
        const char *v = stats->value[n];
        return v != nullptr ? std::strtoll(v, nullptr, 10) : -1;
    };
    // Sense-based counts are used only when the drive lists no error-counter page and the counter
    // is still unset.
    if (h_.counters.read_corrected < 0 && !listed(kReadErrorPage))
        h_.counters.read_corrected = number(KRO_READ_ERRORS);
    if (h_.counters.write_corrected < 0 && !listed(kWriteErrorPage))
        h_.counters.write_corrected = number(KRO_WRITE_ERRORS);
    // Gives -1 when the statistic is absent, and otherwise 1 or 0. TapeAlert flag 0x14 or 0x15
    // then forces 1, and a TapeAlert page that was read turns an unknown into 0.
    h_.cleaning = number(KRO_CLEANING_BIT) < 0 ? -1 : number(KRO_CLEANING_BIT) != 0;
    for (int i = 0; i < h_.n_raised; ++i)
        if (h_.raised[i] == kCleanNow || h_.raised[i] == kCleanPeriodic)
            h_.cleaning = 1;
    if (h_.cleaning < 0 && h_.tapealert)
        h_.cleaning = 0;
    return 0;
}

int Inquiry::run() {
    h_ = kro_health{};
    h_.cleaning = -1;
    // Six -1s mark every counter as unknown until a page or the statistics fill it in.
    h_.counters = {-1, -1, -1, -1, -1, -1};
    n_codes_ = kro_get_log_pages(d_, codes_.data(), static_cast<int>(codes_.size()));
    if (n_codes_ < 0)
        return -1;
    kro_error_counters &c = h_.counters;
    // This order is required: statistics reads n_raised and the counters that the earlier calls
    // set.
    if (tapealert() < 0 ||
        error_counters(kReadErrorPage, {&c.read_corrected, &c.read_uncorrected, &c.bytes_read}) < 0 ||
        error_counters(kWriteErrorPage,
                       {&c.write_corrected, &c.write_uncorrected, &c.bytes_written}) < 0 ||
        statistics() < 0)
        return -1;
    kro::set_ok_message();
    kro_errno = KRO_SUCCESS;
    return 0;
}

} // namespace
} // namespace kro::health

extern "C" {

int kro_get_health(kro_descriptor d, kro_health *h) {
    // c_border returns -1 when the body fails to complete.
    return kro::c_border("kro_get_health", -1, [&] {
        if (kro::entry_checks(d, kro::plain_rules("kro_get_health")) < 0 ||
            kro::check_pointer(h, "kro_get_health", "health record") < 0)
            return -1;
        return kro::health::Inquiry(d, *h).run();
    });
}

} // extern "C"
