// The TapeAlert table: every flag's name and severity, by flag number.
// Data only. Flags 0x28 to 0x2E are obsolete (they served autoloaders),
// 0x2F to 0x31 and 0x3D to 0x40 reserved.
#include "kro/health.h"
#include "stats/tapealert_table.h"

namespace kro::health {

namespace {

// I, W and C abbreviate the three severity constants so that each row of kFlags stays on one line.
// The obsolete and reserved rows carry a plain 0 instead, which is the position of "none" in
// kSeverityNames, so those flags read back as having no severity.
constexpr int I = KRO_SEVERITY_INFORMATION;
constexpr int W = KRO_SEVERITY_WARNING;
// These rows keep their own names, apart from kTapeAlerts in tape_alert_table.h, and some differ.
// For example, 0x14 is "Clean now" here and "Cleaning required" there, and 0x22 is "Download fail"
// against "Microcode update fail". Text from the two tables therefore cannot be matched against
// each other.
constexpr int C = KRO_SEVERITY_CRITICAL;

/* clang-format off */
constexpr kro_tapealert_info kFlags[KRO_TAPEALERT_FLAGS] = {
    {0x01, "Read warning",                                W},
    {0x02, "Write warning",                               W},
    {0x03, "Hard error",                                  W},
    {0x04, "Media",                                       C},
    {0x05, "Read failure",                                C},
    {0x06, "Write failure",                               C},
    {0x07, "Media life",                                  W},
    {0x08, "Not data grade",                              W},
    {0x09, "Write protect",                               C},
    {0x0A, "No removal",                                  I},
    {0x0B, "Cleaning media",                              I},
    {0x0C, "Unsupported format",                          I},
    {0x0D, "Recoverable mechanical cartridge failure",    C},
    {0x0E, "Unrecoverable mechanical cartridge failure",  C},
    {0x0F, "Memory chip in cartridge failure",            W},
    {0x10, "Forced eject",                                C},
    {0x11, "Read only format",                            W},
    {0x12, "Tape directory corrupted on load",            W},
    {0x13, "Nearing media life",                          I},
    {0x14, "Clean now",                                   C},
    {0x15, "Clean periodic",                              W},
    {0x16, "Expired cleaning media",                      C},
    {0x17, "Invalid cleaning tape",                       C},
    {0x18, "Retension requested",                         W},
    {0x19, "Dual-port interface error",                   W},
    {0x1A, "Cooling fan failure",                         W},
    {0x1B, "Power supply failure",                        W},
    {0x1C, "Power consumption",                           W},
    {0x1D, "Drive maintenance",                           W},
    {0x1E, "Hardware A",                                  C},
    {0x1F, "Hardware B",                                  C},
    {0x20, "Interface",                                   W},
    {0x21, "Eject media",                                 C},
    {0x22, "Download fail",                               W},
    {0x23, "Drive humidity",                              W},
    {0x24, "Drive temperature",                           W},
    {0x25, "Drive voltage",                               W},
    {0x26, "Predictive failure",                          C},
    {0x27, "Diagnostics required",                        W},
    {0x28, "Obsolete (28h)",                              0},
    {0x29, "Obsolete (29h)",                              0},
    {0x2A, "Obsolete (2Ah)",                              0},
    {0x2B, "Obsolete (2Bh)",                              0},
    {0x2C, "Obsolete (2Ch)",                              0},
    {0x2D, "Obsolete (2Dh)",                              0},
    {0x2E, "Obsolete (2Eh)",                              0},
    {0x2F, "Reserved (2Fh)",                              0},
    {0x30, "Reserved (30h)",                              0},
    {0x31, "Reserved (31h)",                              0},
    {0x32, "Lost statistics",                             W},
    {0x33, "Tape directory invalid at unload",            W},
    {0x34, "Tape system area write failure",              C},
    {0x35, "Tape system area read failure",               C},
    {0x36, "No start of data",                            C},
    {0x37, "Loading failure",                             C},
    {0x38, "Unrecoverable unload failure",                C},
    {0x39, "Automation interface failure",                C},
    {0x3A, "Firmware failure",                            W},
    {0x3B, "WORM medium - integrity check failed",        W},
    {0x3C, "WORM medium - overwrite attempted",           W},
    {0x3D, "Reserved (3Dh)",                              0},
    {0x3E, "Reserved (3Eh)",                              0},
    {0x3F, "Reserved (3Fh)",                              0},
    {0x40, "Reserved (40h)",                              0},
};

// Callers index this array by a severity value, so the order of the words must follow the numeric
// values of the KRO_SEVERITY_ constants. Position 0 stays "none" for the reserved and obsolete
// rows.
constexpr const char *kSeverityNames[] = {"none", "information", "warning", "critical"};
/* clang-format on */

} // namespace

// The span views the static array, so it stays valid for the whole run and needs no freeing. Rows
// run from flag 0x01 upward without gaps, so flag n is row n - 1. For example, flag 0x14 "Clean
// now" (20) is row 19, and the last row is flag 0x40 (64).
std::span<const kro_tapealert_info> tapealert_table() { return kFlags; }
// The span has four words, one for each value 0 to 3. A severity outside that range has no word,
// so a caller must check it against the span's size before indexing.
std::span<const char *const> severity_names() { return kSeverityNames; }

} // namespace kro::health
