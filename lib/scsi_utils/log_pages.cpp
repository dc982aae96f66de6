// The drive's log pages read whole, and their parameters decoded with the
// names and units of the standards: what an administrator reads instead of
// the printout's bare numbers.
#include <algorithm>
#include <array>
#include <cstring>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/log_pages.h"
#include "kro/stats.h"
#include "scsi/ascii.h"
#include "scsi/reply.h"
#include "scsi/sense.h"
#include "scsi_utils/layouts.h"
#include "scsi_utils/listings.h"
#include "scsi_utils/log_names.h"

namespace kro::scsi_utils {
namespace {

// Page codes are six bits, so 0x3F is the highest. It bounds the page accepted by kro_get_log_page
// and sizes the list buffers.
constexpr int kHighestPage = 0x3F;
// Bytes asked for the page list: its header and one byte per page.
constexpr int kPageListLength = static_cast<int>(log::kHeaderLength) + kHighestPage + 1;
// Values longer than this many bytes are not turned into a number but left as raw bytes.
constexpr int kLongestNumber = 8;

// The same big-endian read as in the printout, but returning an int for offset arithmetic.
int be16(const unsigned char *p) { return (p[0] << 8) | p[1]; }

// LOG SENSE of the cumulative values of `page` into buf: the command's
// result (the bytes received, or negative).
int log_sense(kro_descriptor d, int page, unsigned char *buf, int len) {
    // Patches a copy of the template with the page code and its cumulative flag, and with the
    // allocation length in big-endian bytes 7 and 8. For example, a len of 300 under the cap gives
    // 0x01 0x2C.
    std::array<std::uint8_t, 10> cdb = kLogPage.cdb;
    // The allocation is capped at KRO_LOG_PAGE_MAX even when the buffer is larger.
    const int allocation = std::min(len, KRO_LOG_PAGE_MAX);
    cdb[kro::scsi::kLogSensePageByte] =
        static_cast<std::uint8_t>(page | kro::scsi::kLogSenseCumulative);
    cdb[kLogSenseAllocation] = static_cast<std::uint8_t>(allocation >> 8);
    cdb[kLogSenseAllocation + 1] = static_cast<std::uint8_t>(allocation);
    // The whole buffer is zeroed, including any part beyond the allocation, so bytes that never
    // arrive read as zero.
    std::memset(buf, 0, static_cast<std::size_t>(len));
    const int res = kro_do_scsi_command(d, kLogPage.op, cdb.data(), kLogPage.cdb_len, buf,
                                        allocation, kLogPage.timeout, 0);
    // Clamps a transport's report to the allocation; negative results pass through the min
    // unchanged.
    return std::min(res, allocation);
}

// The bytes of page `page` in buf that its header claims and that arrived,
// or -1 (KRO_EIO) for a reply that is not that page.
int page_extent(const unsigned char *buf, int received, int page, int len) {
    // A reply counts as the page only if at least its header arrived and its masked page code
    // matches. The mask drops the flag bits that share that byte.
    if (received >= static_cast<int>(log::kHeaderLength) &&
        (buf[log::kPageCode] & log::kPageCodeMask) == page) {
        // The page's extent is its header plus the page length field; a length of 0x0010 claims 16
        // bytes past the header.
        const int claimed = static_cast<int>(log::kHeaderLength) + be16(buf + log::kPageLength);
        // Bytes received beyond the claim are left out.
        if (claimed <= received)
            return claimed;
        // A page longer than the caller's buffer is cut to it.
        if (received == len)
            return len;
    }
    // The message names kro_get_log_page even when the page list of kro_get_log_pages is being
    // checked.
    kro_eprintf("kro_get_log_page: the drive answered log page 0x%02X with %d bytes that are "
                "not that page\n",
                page, received);
    kro_errno = KRO_EIO;
    return -1;
}

// TapeAlert codes go to the TapeAlert table; other codes go to the name table. Both name and unit
// are nullptr for an unknown parameter.
const char *param_name(int page, int code, const char **unit) {
    *unit = nullptr;
    if (page == kTapeAlertPage) {
        const kro_tape_alert *flag = kro_tape_alert_flag(code);
        return flag != nullptr ? flag->name : nullptr;
    }
    const bool error_counters = std::find(std::begin(kErrorCounterPages),
                                          std::end(kErrorCounterPages),
                                          page) != std::end(kErrorCounterPages);
    for (const LogParamName &row : log_param_names()) {
        if (row.code == code &&
            (row.page == page || (error_counters && row.page == kAnyErrorCounterPage))) {
            *unit = row.unit;
            return row.name;
        }
    }
    return nullptr;
}

// Picks the format from the control byte: text first, then a number for values of up to
// kLongestNumber bytes, else raw bytes. `number` relies on the caller having value-initialised the
// parameter to start at zero. A zero-length numeric value decodes as 0.
void decode_value(kro_log_param &p) {
    if (ascii_param(static_cast<std::uint8_t>(p.control))) {
        p.format = KRO_LOG_TEXT;
        // Text is cut to the text buffer less one byte, which leaves room for the terminator.
        const std::size_t n = std::min(static_cast<std::size_t>(p.length), sizeof p.text - 1);
        kro::scsi::ascii_text({p.value, n}, p.text);
    } else if (p.length <= kLongestNumber) {
        p.format = KRO_LOG_NUMBER;
        for (int i = 0; i < p.length; ++i)
            p.number = (p.number << 8) | p.value[i];
    } else {
        p.format = KRO_LOG_BYTES;
    }
}

} // namespace
} // namespace kro::scsi_utils

extern "C" {

// Copies the drive's supported page codes, page 0 included and in the drive's order, into `codes`.
// It returns how many were copied, at most `max`. A max of 0 or less copies nothing and returns 0.
int kro_get_log_pages(kro_descriptor d, unsigned char *codes, int max) {
    using namespace kro::scsi_utils;
    if (kro::entry_checks(d, kro::plain_rules("kro_get_log_pages")) < 0 ||
        kro::check_pointer(codes, "kro_get_log_pages", "page code buffer") < 0)
        return -1;
    std::array<unsigned char, kPageListLength> list{};
    const int res = log_sense(d, 0, list.data(), kPageListLength);
    // A drive without log pages refuses the list as an illegal request: it
    // lists none. Any other failure (a unit attention among them) stands.
    if (res == -kro::scsi::status_check_condition && kro::sense::illegal_request(kro_sensebuf)) {
        // The refusal is turned into success with an empty list, and the error state is reset.
        kro::set_ok_message();
        kro_errno = KRO_SUCCESS;
        return 0;
    }
    if (res < 0)
        return res;
    // The codes are bounded by the list's own page length and by the bytes received.
    const int extent = page_extent(list.data(), res, 0, kPageListLength);
    if (extent < 0)
        return -1;
    int n = 0;
    // Codes past `max` are dropped without an error.
    for (int i = static_cast<int>(log::kHeaderLength); i < extent && n < max; ++i)
        codes[n++] = list[static_cast<std::size_t>(i)];
    return n;
}

// Returns 1 when `page` is among the listed codes, 0 when not, or the negative failure of the
// list. The buffer has room for every possible code.
int kro_log_page_supported(kro_descriptor d, int page) {
    std::array<unsigned char, kro::scsi_utils::kHighestPage + 1> codes{};
    const int n = kro_get_log_pages(d, codes.data(), static_cast<int>(codes.size()));
    if (n < 0)
        return n;
    return std::find(codes.begin(), codes.begin() + n, page) != codes.begin() + n ? 1 : 0;
}

int kro_get_log_page(kro_descriptor d, int page, unsigned char *buf, int len) {
    using namespace kro::scsi_utils;
    if (kro::entry_checks(d, kro::plain_rules("kro_get_log_page")) < 0 ||
        kro::check_pointer(buf, "kro_get_log_page", "page buffer") < 0)
        return -1;
    // Codes above 0x3F, and buffers that cannot hold even a header, are refused before any command
    // is sent.
    if (page < 0 || page > kHighestPage || len < static_cast<int>(log::kHeaderLength)) {
        kro_eprintf("kro_get_log_page: there is no log page %d, or %d bytes cannot hold one\n",
                    page, len);
        kro_errno = KRO_EFAULT;
        return -1;
    }
    KRO_TRACE(2, "kro_get_log_page: page 0x%02X\n", page);
    const int res = log_sense(d, page, buf, len);
    if (res < 0)
        return res;
    // Passes the actual allocation as the length, so a reply that filled a buffer larger than
    // KRO_LOG_PAGE_MAX still counts as truncated.
    return page_extent(buf, res, page, std::min(len, KRO_LOG_PAGE_MAX));
}

// Iterates over the parameters of a page already read. The first call passes an offset of 0 or any
// value below the header. Each call fills `param`, advances `*offset` and returns 1. It returns 0
// at the end, or -1 when a parameter overruns the page.
int kro_next_log_param(const unsigned char *page, int n, int *offset, kro_log_param *param) {
    using namespace kro::scsi_utils;
    if (page == nullptr || offset == nullptr || param == nullptr ||
        n < static_cast<int>(log::kHeaderLength)) {
        kro_eprintf("kro_next_log_param: called without a page, an offset or a parameter\n");
        kro_errno = KRO_EFAULT;
        return -1;
    }
    // The end is the page length claimed, but never past the `n` bytes the caller holds.
    const int end = std::min(n, static_cast<int>(log::kHeaderLength) + be16(page + log::kPageLength));
    // Any offset below the header is raised to the first parameter, so 0 starts the walk.
    const int at = std::max(*offset, static_cast<int>(log::kHeaderLength));
    // At the end `param` is left untouched.
    if (at >= end)
        return 0;
    const int header = static_cast<int>(log::kParamHeader);
    // The first test makes sure the length byte lies inside the page before the second test reads
    // it. A parameter of length 2 at `at` needs at + header + 2 <= end.
    if (at + header > end || at + header + page[at + static_cast<int>(log::kParamLength)] > end) {
        kro_eprintf("kro_next_log_param: a parameter of log page 0x%02X runs past its end\n",
                    page[log::kPageCode] & log::kPageCodeMask);
        kro_errno = KRO_EIO;
        return -1;
    }
    *param = kro_log_param{};
    param->page = page[log::kPageCode] & log::kPageCodeMask;
    param->code = be16(page + at + log::kParamCode);
    param->control = page[at + static_cast<int>(log::kParamControl)];
    param->length = page[at + static_cast<int>(log::kParamLength)];
    // `value` points into the caller's page and is only valid as long as that buffer.
    param->value = page + at + header;
    decode_value(*param);
    // Also sets `unit`, which stays nullptr when the parameter has no name.
    param->name = param_name(param->page, param->code, &param->unit);
    *offset = at + header + param->length;
    return 1;
}

// A linear scan of the page-name table; it returns nullptr for any page the table does not list.
const char *kro_log_page_name(int page) {
    for (const kro::scsi_utils::LogPageName &row : kro::scsi_utils::log_page_names())
        if (row.page == page)
            return row.name;
    return nullptr;
}

} // extern "C"
