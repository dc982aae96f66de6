// Decoders of sense, inquiry, mode, position and log replies.
#include "stats/decode.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "errors/debug_print.h"
#include "scsi/ascii.h"
#include "scsi/pages.h"
#include "scsi/sense.h"
#include "stats/decode_tables.h"

namespace kro::collect {

namespace inquiry = scsi::inquiry;
namespace mode = scsi::mode;
namespace position = scsi::position;
namespace logp = scsi::log;

// ---- Collected --------------------------------------------------------------

void Collected::set(int n, std::string text) {
    // The slot is picked with at(), which throws std::out_of_range for a stat number outside the
    // record instead of writing past it; a later set of the same stat replaces the earlier text.
    slots_.at(static_cast<std::size_t>(n)) = std::move(text);
}

// Stores the value as plain decimal text, so test_unit_ready's negated result of -2 becomes "2"
// and a failure of -1 becomes "1".
void Collected::set_int(int n, long long v) { set(n, std::to_string(v)); }

void Collected::set_double(int n, double v) {
    // "%.0f" writes the whole number with no exponent and no fraction, rounded; even the largest
    // double, about 309 digits plus a sign, fits in these 400 bytes.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", v);
    set(n, text);
}

// Returns a pointer into the slot, or null when the stat was never set; the pointer stays valid
// only until the same stat is set again.
const std::string *Collected::get(int n) const {
    const auto &slot = slots_.at(static_cast<std::size_t>(n));
    return slot ? &*slot : nullptr;
}

bool Collected::nonzero(int n) const {
    const std::string *v = get(n);
    // atoi reads only a leading integer, so "1" counts as nonzero while "0", text that is not a
    // number and an unset stat do not; get_stats uses this on KRO_TNP to excuse failed queries
    // when there is no tape.
    return v != nullptr && std::atoi(v->c_str()) != 0;
}

// ---- Helpers --------------------------------------------------------------------

bool model_matches(std::string_view pattern, std::string_view prod_id) {
    // The pattern is matched as a prefix and '?' matches any one character: "AB?" matches "ABC-9"
    // and "ABX", but not "AB", which is shorter than the pattern.
    if (prod_id.size() < pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != prod_id[i])
            return false;
    return true;
}

// Rules are tried in table order and the first match wins; when no pattern matches, the last rule
// of the table is used, so that rule serves as every table's default.
template <typename Rule>
static const Rule &rule_for(std::span<const Rule> rules, std::string_view prod_id) {
    for (const Rule &r : rules)
        if (model_matches(r.pattern, prod_id))
            return r;
    return rules.back();
}

static bool any_model(const char *const *models, std::string_view prod_id) {
    // A null model list makes the rule apply to every product; otherwise the list ends at a null
    // pointer and any matching pattern is enough.
    if (models == nullptr)
        return true;
    for (; *models != nullptr; ++models)
        if (model_matches(*models, prod_id))
            return true;
    return false;
}

// Reads width bytes as an unsigned big-endian number: bytes 01 02 03 with width 3 give 0x010203 =
// 66051. Nothing is bounds-checked here, so callers check offset + width against the reply size
// first.
std::uint64_t be(Bytes b, std::size_t offset, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | b[offset + i];
    return v;
}

// Like be, this needs the byte at offset to be inside the reply; the callers' size checks ensure
// that.
static bool bit(Bytes b, std::size_t offset, std::uint8_t mask) { return (b[offset] & mask) != 0; }

std::string ascii_field(Bytes b, std::size_t offset, std::size_t width) {
    // An offset past the received bytes gives an empty string, and the width is clipped to what
    // arrived, so fields of short replies come back shorter rather than reading beyond the buffer.
    if (offset >= b.size())
        return {};
    const Bytes field = b.subspan(offset, std::min(width, b.size() - offset));
    std::string text(field.size() + 1, '\0');
    // The string is sized for every byte plus a terminator, then cut to the length that ascii_text
    // reports it wrote.
    text.resize(kro::scsi::ascii_text(field, text.data()));
    return text;
}

// ---- Sense data -----------------------------------------------------------------

bool decode_short_sense(Bytes reply, Collected &out) {
    // The fixed offsets below reach as far as the ASCQ byte; a shorter reply returns false, which
    // short_sense counts as a failed query.
    if (reply.size() < sense::ascq + 1)
        return false;
    const std::uint8_t flags = reply[sense::flags_key];
    const int key = flags & sense::key_mask;
    out.set_int(KRO_CUR_PART, reply[sense::response_code] & sense::partition_mask);
    out.set_int(KRO_SENSE_KEY, key);
    // The key is masked with key_mask before indexing, so the name table must have an entry for
    // every value the mask allows.
    out.set(KRO_TRANS_SENSE_KEY, kSenseKeyNames[static_cast<std::size_t>(key)]);
    out.set_flag(KRO_FMK, flags & sense::filemark_bit);
    out.set_flag(KRO_EOM, flags & sense::eom_bit);
    out.set_flag(KRO_ILI, flags & sense::ili_bit);
    out.set_int(KRO_SCSI_ASC, reply[sense::asc]);
    out.set_int(KRO_SCSI_ASCQ, reply[sense::ascq]);

    // ASC forms the high byte and ASCQ the low byte: ASC 4 with ASCQ 1 gives 4 * 256 + 1 = 1025.
    // Every rule whose range holds the pair is applied in table order, so a later rule overwrites
    // an earlier one for the same stat.
    const unsigned pair = reply[sense::asc] * 256u + reply[sense::ascq];
    for (const AscRule &r : kAscRules) {
        if (pair < r.first || pair > r.last)
            continue;
        out.set(r.stat, r.value);
        if (r.stat2 >= 0)
            out.set(r.stat2, r.value2);
    }
    return true;
}

bool decode_extended_sense(Bytes reply, const ExtendedSenseLayouts &layouts,
                           std::string_view prod_id, int data_direction, Collected &out,
                           std::optional<double> &exabyte_remaining) {
    // Every layout reads fixed offsets of the long reply, so one length check against long_size
    // guards them all.
    if (reply.size() < sense::long_size)
        return false;

    // The scaled remaining count is also handed back through exabyte_remaining; run() calls
    // mode_sense after extended_sense, and decode_mode_header derives the used count from it.
    if (layouts.exabyte) {
        namespace exb = sense::exb;
        out.set_flag(KRO_BOT, bit(reply, exb::status19, 0x01));
        out.set_flag(KRO_TNP, bit(reply, exb::status19, 0x02));
        out.set_flag(KRO_PF, bit(reply, exb::status19, 0x80));
        out.set_flag(KRO_WRITE_PROT, bit(reply, exb::status20, 0x20));
        out.set_flag(KRO_PEOT, bit(reply, exb::status21, 0x04));
        out.set_flag(KRO_CLEANING_BIT, bit(reply, exb::status21, 0x08));
        out.set_flag(KRO_CLEANED_BIT, bit(reply, exb::status21, 0x10));
        const ScaleRule &scale = rule_for<ScaleRule>(kScaleRules, prod_id);
        KRO_TRACE(2, "%s", scale.remain_trace);
        const double remaining = static_cast<double>(be(reply, exb::remaining, 3)) * scale.factor;
        out.set_double(KRO_REMAIN_TAPE, remaining);
        exabyte_remaining = remaining;
        // The error count is filed under reads or writes according to the descriptor's data
        // direction.
        out.set_int(data_direction == KRO_DIR_READING ? KRO_READ_ERRORS : KRO_WRITE_ERRORS,
                    static_cast<long long>(be(reply, exb::error_count, 3)));
    }
    if (layouts.exabyte_retries) {
        out.set_int(KRO_TRACK_RETRY, reply[sense::exb::track_retry]);
        out.set_int(KRO_UNDERRUN, reply[sense::exb::underrun]);
    }
    if (layouts.dlt) {
        namespace dlt = sense::dlt;
        out.set_int(KRO_MOTION_HRS, static_cast<long long>(be(reply, dlt::motion_hours, 2)));
        out.set_int(KRO_POWER_HOURS, static_cast<long long>(be(reply, dlt::power_hours, 4)));
        out.set_double(KRO_REMAIN_TAPE,
                       dlt::remaining_unit * static_cast<double>(be(reply, dlt::remaining, 4)));
    }
    if (layouts.ait) {
        namespace ait = sense::ait;
        const double remaining = static_cast<double>(be(reply, ait::remaining, 4));
        out.set_double(KRO_REMAIN_TAPE, remaining);
        out.set_flag(KRO_CLEANING_BIT, bit(reply, ait::cleaning, 0x08));
        // A zero remaining count without the end-of-medium bit is taken as no tape (not ready, TNP
        // set); otherwise TNP is set to "0", replacing the "1" a failed TEST UNIT READY may have
        // stored.
        if (remaining == 0 && !bit(reply, sense::flags_key, sense::eom_bit)) {
            out.set(KRO_READY, "0");
            out.set(KRO_TNP, "1");
        } else {
            out.set(KRO_TNP, "0");
        }
    }
    return true;
}

// ---- INQUIRY ----------------------------------------------------------------------

bool decode_inquiry(Bytes reply, Collected &out, InquiryResult &result) {
    // The reply must hold at least the short revision field; a longer revision chosen below is
    // clipped to what arrived.
    if (reply.size() < inquiry::kRevision + inquiry::kRevisionShort)
        return false;
    result.product = ascii_field(reply, inquiry::kProduct, inquiry::kProductLen);
    // Only the low two bits of the version byte are kept; inquiry() puts this digit in front of
    // the unaliased product id, level 2 with product "X" giving "2X", to look up the operation
    // word.
    result.scsi_level = reply[inquiry::kVersion] & 0x03;
    out.set(KRO_VENDOR_ID, ascii_field(reply, inquiry::kVendor, inquiry::kVendorLen));
    out.set(KRO_PRODUCT_ID, result.product);

    std::size_t revision = inquiry::kRevisionShort;
    // Every pattern is checked, and any match selects the long revision width.
    for (const char *pattern : kLongRevisionPatterns)
        if (model_matches(pattern, result.product))
            revision = inquiry::kRevisionLong;
    out.set(KRO_FIRMWARE, ascii_field(reply, inquiry::kRevision, revision));
    return true;
}

bool decode_serial_number(Bytes reply, Collected &out) {
    if (reply.size() < inquiry::kSerial)
        return false;
    // A serial number longer than the bytes asked for arrives cut short;
    // the page length still tells its full size.
    const std::size_t length = reply[inquiry::kSerialPageLength];
    out.set(KRO_SERIAL_NUM, ascii_field(reply, inquiry::kSerial, length));
    return true;
}

// ---- MODE SENSE ---------------------------------------------------------------------

bool decode_mode_header(Bytes reply, std::string_view prod_id, int data_direction,
                        const std::optional<double> &exabyte_remaining, bool count_adjust,
                        Collected &out, ModeResult &result) {
    // The header and one block descriptor must be present, since the density, block count and
    // block length are read from the descriptor.
    if (reply.size() < mode::kWithDescriptor)
        return false;
    result.density_code = reply[mode::kDensityCode];
    KRO_TRACE(2, "density code %d\n", result.density_code);
    out.set_int(KRO_DENSITY, result.density_code);
    out.set_flag(KRO_WRITE_PROT, bit(reply, mode::kDeviceSpecific, mode::kWriteProtect));
    out.set_int(KRO_MEDIA_TYPE, reply[mode::kMediumType]);

    const ScaleRule &scale = rule_for<ScaleRule>(kScaleRules, prod_id);
    KRO_TRACE(2, "%s", scale.total_trace);
    // Casting through long long drops the fraction of the scaled count, so 10.7 blocks become 10.
    result.block_count = static_cast<double>(static_cast<long long>(
        static_cast<double>(be(reply, mode::kBlockCount, 3)) * scale.factor));

    // Density code 0 marks the tape as absent only when no earlier query (TEST UNIT READY,
    // extended sense) already decided KRO_TNP.
    if (!out.has(KRO_TNP))
        out.set_flag(KRO_TNP, result.density_code == 0);
    out.set_int(KRO_BLOCK_SIZE, static_cast<long long>(be(reply, mode::kBlockLength, 3)));
    out.set_double(KRO_BLOCK_TOTAL, result.block_count);

    // Present only when the extended sense query of the same collection decoded the exabyte
    // layout: a total of 1000 blocks with 400 remaining gives 600 used.
    if (exabyte_remaining) {
        double used = result.block_count - *exabyte_remaining;
        // The operation word's count-adjust bit lowers the used count by a fixed amount before it
        // is stored.
        if (count_adjust)
            used -= 1279;
        out.set_int(data_direction == KRO_DIR_READING ? KRO_READ_COUNT : KRO_WRITE_COUNT,
                    static_cast<long long>(used));
        out.set(KRO_COUNT_ORIGIN, "Exabyte_Extended_Sense");
    }
    return true;
}

bool decode_mode_page_0f(Bytes reply, Collected &out) {
    // Each page decoder reads one byte at a fixed offset; a reply that ends at or before it is a
    // failed decode, which mode_page reports as a partial collection.
    if (reply.size() <= mode::kP0fCompression)
        return false;
    out.set_flag(KRO_TRANS_COMPRESS, bit(reply, mode::kP0fCompression, mode::kDce));
    return true;
}

bool decode_mode_page_10(Bytes reply, Collected &out) {
    if (reply.size() <= mode::kP10Compression)
        return false;
    out.set_int(KRO_TRANS_COMPRESS, reply[mode::kP10Compression]);
    return true;
}

bool decode_mode_page_20(Bytes reply, Collected &out) {
    if (reply.size() <= mode::kP20Flags)
        return false;
    // The density bit is inverted: set gives 0, clear gives 1.
    out.set_int(KRO_TRANS_DENSITY, bit(reply, mode::kP20Flags, mode::kP20Density) ? 0 : 1);
    out.set_flag(KRO_TRANS_COMPRESS, bit(reply, mode::kP20Flags, mode::kP20Compression));
    return true;
}

bool decode_mode_page_21(Bytes reply, Collected &out) {
    if (reply.size() <= mode::kP21Partition)
        return false;
    // Takes bits 1 to 6 of the byte: 0x0A gives 5.
    out.set_int(KRO_MAX_STAT, (reply[mode::kP21Partition] >> 1) & 0x3F);
    return true;
}

// ---- READ POSITION ----------------------------------------------------------------------

bool decode_read_position(Bytes reply, Collected &out, int &partition) {
    if (reply.size() < position::kFirstBlock + 4)
        return false;
    // A stored KRO_BLOC_LOC is what end_of_data_figures checks to skip the queries for tape
    // remaining.
    out.set_flag(KRO_BOT, bit(reply, position::kFlags, position::kBop));
    out.set_flag(KRO_PEOT, bit(reply, position::kFlags, position::kEop));
    out.set_int(KRO_BLOC_LOC, static_cast<long long>(be(reply, position::kFirstBlock, 4)));
    partition = reply[position::kPartition];
    out.set_int(KRO_MOUNT_PART, partition);
    return true;
}

// ---- LOG SENSE ------------------------------------------------------------------------------

std::vector<std::uint8_t> decode_log_page_list(Bytes reply) {
    std::vector<std::uint8_t> pages;
    // A reply shorter than the header gives an empty list, so log_pages sends no further LOG SENSE
    // queries.
    if (reply.size() < logp::kHeaderLength)
        return pages;
    std::size_t count = be(reply, logp::kPageLength, 2);
    // The count from the header is clipped to the bytes received: a header claiming 10 pages with
    // only 6 code bytes after it yields those 6.
    count = std::min(count, reply.size() - logp::kHeaderLength);
    for (std::size_t i = 0; i < count; ++i)
        pages.push_back(reply[logp::kHeaderLength + i]);
    return pages;
}

// The page keeps spans into reply, so it is valid only while that buffer is unchanged; each decode
// of a reply in log_pages finishes before the next query reuses it.
std::optional<LogPage> LogPage::parse(Bytes reply, std::uint8_t expected_page) {
    if (reply.size() < logp::kHeaderLength)
        return std::nullopt;
    if ((reply[logp::kPageCode] & logp::kPageCodeMask) != expected_page)
        return std::nullopt;
    const std::size_t length = be(reply, logp::kPageLength, 2);
    // A zero length or one running past the received bytes rejects the page; bytes after the
    // declared length are ignored.
    if (length == 0 || length > reply.size() - logp::kHeaderLength)
        return std::nullopt;

    LogPage page;
    page.first_byte_ = reply[logp::kPageCode];
    page.page_ = reply.first(logp::kHeaderLength + length);
    std::size_t at = logp::kHeaderLength;
    while (at < page.page_.size()) {
        // Each parameter is a header followed by as many value bytes as its length byte says; a
        // header or value running past the page rejects the whole page instead of keeping a
        // partial one.
        if (page.page_.size() - at < logp::kParamHeader)
            return std::nullopt;
        const std::size_t value_len = page.page_[at + logp::kParamLength];
        const std::size_t value_at = at + logp::kParamHeader;
        if (value_len > page.page_.size() - value_at)
            return std::nullopt;
        page.params_.push_back(
            {static_cast<std::uint16_t>(be(page.page_, at + logp::kParamCode, 2)),
             page.page_.subspan(value_at, value_len)});
        at = value_at + value_len;
    }
    return page;
}

const LogParam *LogPage::find(std::uint16_t code) const {
    // Returns the first parameter with the code; later duplicates are never seen.
    for (const LogParam &p : params_)
        if (p.code == code)
            return &p;
    return nullptr;
}

static double numeric_value(const LogParam &p) {
    // Values wider than kMaxNumericValue bytes, and so perhaps too wide for be, read as 0.
    return p.value.size() <= logp::kMaxNumericValue
               ? static_cast<double>(be(p.value, 0, p.value.size()))
               : 0.0;
}

std::optional<double> log_value(const LogPage &page, int param, double divisor) {
    const LogParam *p = page.find(static_cast<std::uint16_t>(param));
    // An absent parameter gives nullopt, which callers keep apart from a parameter whose value is
    // 0.
    if (p == nullptr)
        return std::nullopt;
    return numeric_value(*p) / divisor;
}

std::optional<double> decrypt_ls(Collected &out, const LogPage &page, int param, int stat,
                                 double divisor) {
    KRO_TRACE(3, "entering decrypt_ls for parameter %d stat %d\n", param, stat);
    KRO_TRACE(3, "decrypt_ls: length is %d \n",
              static_cast<int>(page.data().size() - logp::kHeaderLength));
    const LogParam *found = nullptr;
    for (const LogParam &p : page.params()) {
        KRO_TRACE(3, "parameter %d, length %d value %g\n", p.code, static_cast<int>(p.value.size()),
                  numeric_value(p));
        if (p.code == param) {
            found = &p;
            break;
        }
    }
    if (found == nullptr)
        return std::nullopt;

    const double v = numeric_value(*found) / divisor;
    char text[400];
    // Values above 1e127 are written with "%g" to keep the text short; smaller ones are written as
    // whole numbers.
    std::snprintf(text, sizeof text, v > 1e127 ? "%g" : "%.0f", v);
    // The comparison uses the whole first byte, not the masked page code; on that page only
    // parameters 0 and 1 are stored, and the others are only returned.
    if (page.first_byte() == logp::kP32Marker && param != 0 && param != 1)
        return v;
    out.set(stat, text);
    KRO_TRACE(3, " stat %d - value %s = %g \n", stat, text, v);
    return v;
}

static bool decode_fixed_capacity(const LogPage &page, Collected &out) {
    const Bytes data = page.data();
    // The offsets count from the start of the page, header included; both fields must lie within
    // the page's declared length.
    if (data.size() < logp::kP31Capacity + 4)
        return false;
    out.set_double(KRO_REMAIN_TAPE,
                   logp::kP31Unit * static_cast<double>(be(data, logp::kP31Remaining, 4)));
    out.set_double(KRO_BLOCK_TOTAL,
                   logp::kP31Unit * static_cast<double>(be(data, logp::kP31Capacity, 4)));
    return true;
}

bool decode_log_page(std::uint8_t page_code, Bytes reply, Collected &out,
                     bool &wants_density_report) {
    wants_density_report = false;
    const std::optional<LogPage> page = LogPage::parse(reply, page_code);
    if (!page)
        return false;

    // Every parameter rule for the page is applied first; a missing parameter just leaves its stat
    // unset and is not a failure.
    for (const LogParamRule &r : kLogParamRules)
        if (r.page == page_code)
            decrypt_ls(out, *page, r.param, r.stat, r.divisor);

    for (const LogPageRule &r : kLogPageRules) {
        if (r.page != page_code)
            continue;
        switch (r.extra) {
        case PageExtra::none:
            break;
        case PageExtra::fixed_capacity:
            // Returns at once, so later rules for the same page are skipped and the result is that
            // of the capacity decode.
            return decode_fixed_capacity(*page, out);
        case PageExtra::compression:
            for (const RatioRule &ratio : kCompressionRatios) {
                const auto num = log_value(*page, ratio.numerator, 1024);
                const auto den = log_value(*page, ratio.denominator, 1024);
                if (!num || !den)
                    continue;
                // Ratios are percentages: 3072 over 1024 (3 and 1 after the division by 1024)
                // gives 300; a zero denominator stores 100.
                out.set_int(ratio.stat,
                            *den == 0 ? 100 : static_cast<long long>(100 * *num / *den));
            }
            break;
        case PageExtra::density_support:
            wants_density_report = true;
            break;
        }
    }
    return true;
}

bool log_page_fetched(std::uint8_t page_code) {
    // Pages above kHighestLogPage are never fetched; log_pages fetches the rest when a page rule
    // names them, even if no standard page wants them.
    if (page_code > kHighestLogPage)
        return false;
    for (const LogPageRule &r : kLogPageRules)
        if (r.page == page_code)
            return true;
    return false;
}

bool log_page_wanted(std::uint8_t page_code, std::string_view prod_id, const Collected &out) {
    if (page_code > kHighestLogPage)
        return false;
    for (const LogPageRule &r : kLogPageRules)
        if (r.page == page_code)
            return any_model(r.models, prod_id) && (r.needs_absent < 0 || !out.has(r.needs_absent));
    return false;
}

// ---- Standard pages and the cartridge memory ------------------------------------------------

static void store_value(const ValueRule &r, Bytes value, Collected &out) {
    // Numbers of 1 to 8 bytes are read big-endian and others are dropped; text goes through
    // ascii_field; a flag is the low bit of the last byte.
    switch (r.kind) {
    case ValueKind::number:
        if (!value.empty() && value.size() <= sizeof(std::uint64_t))
            out.set(r.stat, std::to_string(be(value, 0, value.size())));
        break;
    case ValueKind::text:
        out.set(r.stat, ascii_field(value, 0, value.size()));
        break;
    case ValueKind::flag:
        if (!value.empty())
            out.set_flag(r.stat, value.back() & 0x01);
        break;
    }
}

bool standard_page_wanted(std::uint8_t page_code, long word) {
    // A standard page is wanted only when some rule for it has its bit set in the operation word
    // that inquiry() looked up.
    for (const StandardPageRule &r : kStandardPages)
        if (r.page == page_code && (word & r.word_bit) != 0)
            return true;
    return false;
}

bool decode_standard_page(std::uint8_t page_code, Bytes reply, Collected &out) {
    const std::optional<LogPage> page = LogPage::parse(reply, page_code);
    if (!page)
        return false;
    for (const StandardPageRule &r : kStandardPages) {
        if (r.page != page_code)
            continue;
        // A validity parameter that reads zero skips this rule's values; when that parameter is
        // absent the values are still stored.
        if (r.valid >= 0) {
            const auto valid = log_value(*page, r.valid, 1);
            if (valid && *valid == 0)
                continue;
        }
        for (const ValueRule &v : r.values)
            if (const LogParam *p = page->find(v.id))
                store_value(v, p->value, out);
    }
    return true;
}

bool decode_attributes(Bytes reply, Collected &out) {
    namespace attr = scsi::attribute;
    if (reply.size() < attr::kHeaderLength)
        return false;
    // The end is the smaller of the bytes received and the header plus the available-data length,
    // so a reply longer than the drive's data is not read past that data.
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(
        reply.size(), attr::kHeaderLength + be(reply, attr::kAvailableData, 4)));
    // The loop runs while a whole attribute header fits; end - at never goes below zero, because
    // each step advances only after the length check below.
    for (std::size_t at = attr::kHeaderLength; end - at >= attr::kValue;) {
        const auto id = static_cast<std::uint16_t>(be(reply, at + attr::kId, 2));
        const std::size_t length = be(reply, at + attr::kLength, 2);
        if (length > end - at - attr::kValue)
            break; // cut short by the allocation length
        const Bytes value = reply.subspan(at + attr::kValue, length);
        for (const ValueRule &r : kAttributeValues)
            if (r.id == id)
                store_value(r, value, out);
        at += attr::kValue + length;
    }
    return true;
}

// ---- REPORT DENSITY SUPPORT --------------------------------------------------------------------

int density_report_length(std::string_view prod_id) {
    // The reply length for REPORT DENSITY SUPPORT comes from the first rule matching the product,
    // or from the table's last rule.
    return rule_for<DensityReportRule>(kDensityReportRules, prod_id).reply_len;
}

bool decode_density_report(Bytes reply, std::string_view prod_id, Collected &out) {
    const DensityReportRule &r = rule_for<DensityReportRule>(kDensityReportRules, prod_id);
    const auto offset = static_cast<std::size_t>(r.capacity_offset);
    if (reply.size() < offset + scsi::density::kCapacityBytes)
        return false;
    const std::uint64_t capacity = be(reply, offset, scsi::density::kCapacityBytes);
    // Integer arithmetic truncates: a capacity of 2 gives 2000000 / 1024 = 1953, not 1953.125.
    out.set_double(KRO_BLOCK_TOTAL, static_cast<double>(capacity * 1000000ULL / 1024ULL));
    return true;
}

} // namespace kro::collect
