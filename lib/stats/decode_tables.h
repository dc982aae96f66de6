// Tables that turn drive replies into statistics: sense-key names, the
// ASC/ASCQ pairs of interest, model quirks and the log-page parameter map.
//
// Model differences are rows keyed by a product-identifier pattern: a
// pattern matches an identifier when every character of the pattern equals
// the identifier's character at the same place, '?' matching any character
// (so "?????9" means "sixth character is 9"). Matching is exact, case
// included; the empty pattern matches every identifier.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "kro/stats.h"
#include "stats/tape_alert_table.h"

namespace kro::collect {

// Names of the sense keys, indexed by the key.
inline constexpr std::array<const char *, 16> kSenseKeyNames = {
    "NO_SENSE",       "NOT_USED",        "NOT_READY",      "MEDIUM_ERROR",
    "HARDWARE_ERROR", "ILLEGAL_REQUEST", "UNIT_ATTENTION", "DATA_PROTECT",
    "BLANK_CHECK",    "EXABYTE",         "COPY_ABORTED",   "ABORTED_COMMAND",
    "NOT_USED",       "VOLUME_OVERFLOW", "NOT_USED",       "RESERVED",
};

// What an ASC/ASCQ pair (ASC * 256 + ASCQ) in the short sense data means.
struct AscRule {
    std::uint16_t first, last; // inclusive
    int stat;
    const char *value;
    int stat2; // -1: none
    const char *value2;
};

/* clang-format off */
inline constexpr AscRule kAscRules[] = {
    {0x0004, 0x0004, KRO_BOT,          "1", -1,      nullptr},
    {0x0005, 0x0005, KRO_PEOT,         "1", -1,      nullptr},
    {0x0002, 0x0002, KRO_EOM,          "1", -1,      nullptr},
    {0x0400, 0x0403, KRO_READY,        "0", KRO_TNP, "1"},
    {0x3A00, 0x3A00, KRO_READY,        "0", KRO_TNP, "1"},
    {0x3A80, 0x3A80, KRO_READY,        "0", KRO_TNP, "1"},
    {0x8002, 0x8002, KRO_CLEANING_BIT, "1", -1,      nullptr},
};
/* clang-format on */

// Drives that count remaining tape and block totals in larger units. The
// last row (empty pattern) is the default.
struct ScaleRule {
    const char *pattern;
    double factor;
    const char *remain_trace;
    const char *total_trace;
};

/* clang-format off */
inline constexpr ScaleRule kScaleRules[] = {
    {"?????9", 16, "remain_tape 8900 case... \n",     "total block 8900 case... \n"},
    {"?????t", 33, "remain_tape Mammoth2 case... \n", "total bloks Mammoth2 case... \n"},
    {"",        1, "remain_tape non-8900 case... \n", "remain_tape non-8900 case... \n"},
};
/* clang-format on */

// Drives whose INQUIRY product revision is 8 characters long instead of 4.
inline constexpr const char *kLongRevisionPatterns[] = {"T10000C", "?9?4"};

// REPORT DENSITY SUPPORT: bytes asked for and the place of the 4-byte
// capacity field (megabytes). The last row is the default.
struct DensityReportRule {
    const char *pattern;
    int reply_len;
    int capacity_offset;
};

/* clang-format off */
inline constexpr DensityReportRule kDensityReportRules[] = {
    {"??????A",  56,  16},
    {"??????B", 108,  77},
    {"",        160, 120},
};
/* clang-format on */

// ---- Log pages ---------------------------------------------------------------

// Extra decoding a page needs beyond its parameter rows.
enum class PageExtra {
    none,
    fixed_capacity,  // 0x31: remaining and total at fixed places
    compression,     // 0x39: ratios from parameters 5 to 8
    density_support, // 0x0C: REPORT DENSITY SUPPORT afterwards
};

// A page the collection fetches when the drive lists it. `models` lists the
// product patterns for which the page is read (null: every drive);
// `needs_absent` names a statistic that must still be absent.
struct LogPageRule {
    std::uint8_t page;
    const char *const *models;
    int needs_absent;
    PageExtra extra;
};

inline constexpr const char *kT10000Models[] = {"T10000", nullptr};
inline constexpr const char *kStkModels[] = {"9840", "T9940A", "T9940B", nullptr};
inline constexpr const char *kExabyteHoursModels[] = {"EXB-89", "Mammoth", nullptr};

// Page codes above this are never fetched, whatever the list says.
inline constexpr int kHighestLogPage = 60;

/* clang-format off */
inline constexpr LogPageRule kLogPageRules[] = {
    {0x02, nullptr,             -1,              PageExtra::none},
    {0x03, nullptr,             -1,              PageExtra::none},
    {0x0C, kT10000Models,       -1,              PageExtra::density_support},
    {0x2E, kStkModels,          -1,              PageExtra::none},
    {0x30, kStkModels,          -1,              PageExtra::none},
    {0x31, nullptr,             KRO_REMAIN_TAPE, PageExtra::fixed_capacity},
    {0x32, nullptr,             -1,              PageExtra::none},
    {0x39, nullptr,             -1,              PageExtra::compression},
    {0x3C, kExabyteHoursModels, -1,              PageExtra::none},
};
/* clang-format on */

// One parameter of a page stored as a statistic: value / divisor.
struct LogParamRule {
    std::uint8_t page;
    std::uint16_t param;
    int stat;
    double divisor;
};

/* clang-format off */
inline constexpr LogParamRule kLogParamRules[] = {
    {0x02, 3,      KRO_WRITE_ERRORS, 1},
    {0x02, 5,      KRO_WRITE_COUNT,  1024},
    {0x03, 3,      KRO_READ_ERRORS,  1},
    {0x03, 5,      KRO_READ_COUNT,   1024},
    {0x0C, 0x8000, KRO_REMAIN_TAPE,  0.25},
    {0x0C, 3,      KRO_CMP_WRITE,    1},
    {0x0C, 0,      KRO_UNC_READ,     1},
    {0x0C, 2,      KRO_ERROR_CODE,   1},
    {0x0C, 1,      KRO_CMP_READ,     1},
    {0x0C, 0x100,  KRO_CLEANING_BIT, 1},
    {0x2E, 21,     KRO_CLEANING_BIT, 1},
    {0x30, 23,     KRO_REMAIN_TAPE,  0.25},
    {0x30, 15,     KRO_CMP_WRITE,    1},
    {0x30, 17,     KRO_UNC_READ,     1},
    {0x30, 16,     KRO_ERROR_CODE,   1},
    {0x30, 18,     KRO_CMP_READ,     1},
    {0x32, 0,      KRO_READ_COMP,    1},
    {0x32, 1,      KRO_WRITE_COMP,   1},
    {0x32, 3,      KRO_CMP_WRITE,    1},
    {0x32, 5,      KRO_ERROR_CODE,   1},
    {0x32, 7,      KRO_UNC_READ,     1},
    {0x32, 9,      KRO_CMP_READ,     1},
    {0x39, 5,      KRO_UNC_READ,     1024},
    {0x39, 6,      KRO_CMP_WRITE,    1024},
    {0x39, 7,      KRO_CMP_READ,     1024},
    {0x39, 8,      KRO_ERROR_CODE,   1024},
    {0x3C, 8,      KRO_POWER_HOURS,  60},
    {0x3C, 9,      KRO_MOTION_HRS,   60},
};
/* clang-format on */

// Page 0x39's ratios: stat <- 100 * value(numerator) / value(denominator),
// "100" when the denominator's value is 0.
struct RatioRule {
    int stat;
    std::uint16_t numerator, denominator;
};

inline constexpr RatioRule kCompressionRatios[] = {
    {KRO_READ_COMP, 8, 6},
    {KRO_WRITE_COMP, 7, 5},
};

// ---- Standard pages and the cartridge memory ----------------------------------
//
// Pages laid out as the SCSI standards define them, decoded for every drive
// whose operation word asks (KRO_DO_VOLUME_STATS, KRO_DO_TAPE_ALERT), whatever
// its model: a parameter code (or an attribute identifier) names a value,
// and a row says which statistic it becomes.

enum class ValueKind {
    number, // big-endian binary, at most 8 bytes
    text,   // ASCII, trailing blanks removed
    flag,   // bit 0: "1" raised, "0" clear
};

struct ValueRule {
    std::uint16_t id;
    int stat;
    ValueKind kind;
};

/* clang-format off */
// Page 0x0C, sequential-access device.
inline constexpr ValueRule kSequentialAccessValues[] = {
    {0x0100, KRO_CLEANING_BIT,    ValueKind::flag},   // cleaning required
};

// Page 0x17, volume statistics: the life of the cartridge loaded.
inline constexpr ValueRule kVolumeStatisticsValues[] = {
    {0x0001, KRO_CM_LOAD_COUNT,   ValueKind::number}, // thread count
    {0x0010, KRO_CM_MB_WRITTEN,   ValueKind::number}, // lifetime megabytes written
    {0x0011, KRO_CM_MB_READ,      ValueKind::number}, // lifetime megabytes read
    {0x0040, KRO_CM_SERIAL,       ValueKind::text},   // volume serial number
    {0x0042, KRO_CM_BARCODE,      ValueKind::text},   // volume barcode
    {0x0043, KRO_CM_MANUFACTURER, ValueKind::text},   // volume manufacturer
};

/* clang-format on */

// Page 0x2E, TapeAlert: one parameter per flag, its code the flag's number;
// the flags a statistic keeps, from the TapeAlert table.
inline constexpr std::size_t kKeptTapeAlerts = [] {
    std::size_t n = 0;
    for (const kro_tape_alert &a : kTapeAlerts)
        n += a.stat >= 0 ? 1 : 0;
    return n;
}();
inline constexpr std::array<ValueRule, kKeptTapeAlerts> kTapeAlertValues = [] {
    std::array<ValueRule, kKeptTapeAlerts> rules{};
    std::size_t i = 0;
    for (const kro_tape_alert &a : kTapeAlerts)
        if (a.stat >= 0)
            rules[i++] = {static_cast<std::uint16_t>(a.flag), a.stat, ValueKind::flag};
    return rules;
}();

// A standard page, the operation-word bit that asks for it, and its values.
// `valid` names a parameter that is 0 while the page holds nothing of the
// cartridge (the values are then left absent); -1 when there is none.
struct StandardPageRule {
    std::uint8_t page;
    long word_bit;
    int valid;
    std::span<const ValueRule> values;
};

/* clang-format off */
inline constexpr StandardPageRule kStandardPages[] = {
    {0x0C, KRO_DO_VOLUME_STATS, -1,     kSequentialAccessValues},
    {0x17, KRO_DO_VOLUME_STATS, 0x0000, kVolumeStatisticsValues},
    {0x2E, KRO_DO_TAPE_ALERT,   -1,     kTapeAlertValues},
};

// READ ATTRIBUTE attribute values (KRO_DO_READ_ATTR): the cartridge memory.
inline constexpr ValueRule kAttributeValues[] = {
    {0x0003, KRO_CM_LOAD_COUNT,   ValueKind::number}, // load count
    {0x0220, KRO_CM_MIB_WRITTEN,  ValueKind::number}, // total MiB written in medium life
    {0x0221, KRO_CM_MIB_READ,     ValueKind::number}, // total MiB read in medium life
    {0x0400, KRO_CM_MANUFACTURER, ValueKind::text},   // medium manufacturer
    {0x0401, KRO_CM_SERIAL,       ValueKind::text},   // medium serial number
    {0x0405, KRO_CM_FORMAT,       ValueKind::number}, // medium density code
    {0x0806, KRO_CM_BARCODE,      ValueKind::text},   // barcode
};
/* clang-format on */

} // namespace kro::collect
