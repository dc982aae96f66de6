// The TapeAlert flags of log page 0x2E by the standard's numbering: each
// flag's parameter code, its name, its severity and the statistic that
// keeps it (-1: obsolete and reserved flags, which no statistic keeps).
// Data only; kro_tape_alert_flag() hands a row to programs.
#pragma once

#include "kro/stats.h"

namespace kro::collect {

// clang-format off
inline constexpr kro_tape_alert kTapeAlerts[KRO_TAPE_ALERT_FLAGS] = {
//   flag  name                                          severity               statistic
    {0x01, "Read warning",                               KRO_ALERT_WARNING,     KRO_TA_READ_WARNING},
    {0x02, "Write warning",                              KRO_ALERT_WARNING,     KRO_TA_WRITE_WARNING},
    {0x03, "Hard error",                                 KRO_ALERT_WARNING,     KRO_TA_HARD_ERROR},
    {0x04, "Media",                                      KRO_ALERT_CRITICAL,    KRO_TA_MEDIA},
    {0x05, "Read failure",                               KRO_ALERT_CRITICAL,    KRO_TA_READ_FAILURE},
    {0x06, "Write failure",                              KRO_ALERT_CRITICAL,    KRO_TA_WRITE_FAILURE},
    {0x07, "Media life",                                 KRO_ALERT_WARNING,     KRO_TA_MEDIA_LIFE},
    {0x08, "Not data grade",                             KRO_ALERT_WARNING,     KRO_TA_NOT_DATA_GRADE},
    {0x09, "Write protect",                              KRO_ALERT_CRITICAL,    KRO_TA_WRITE_PROTECT},
    {0x0A, "No removal",                                 KRO_ALERT_INFORMATION, KRO_TA_NO_REMOVAL},
    {0x0B, "Cleaning media",                             KRO_ALERT_INFORMATION, KRO_TA_CLEANING_MEDIA},
    {0x0C, "Unsupported format",                         KRO_ALERT_INFORMATION, KRO_TA_UNSUPPORTED_FORMAT},
    {0x0D, "Recoverable mechanical cartridge failure",   KRO_ALERT_CRITICAL,    KRO_TA_CARTRIDGE_RECOVERABLE},
    {0x0E, "Unrecoverable mechanical cartridge failure", KRO_ALERT_CRITICAL,    KRO_TA_CARTRIDGE_FAILURE},
    {0x0F, "Memory chip in cartridge failure",           KRO_ALERT_WARNING,     KRO_TA_MEMORY_CHIP},
    {0x10, "Forced eject",                               KRO_ALERT_CRITICAL,    KRO_TA_FORCED_EJECT},
    {0x11, "Read only format",                           KRO_ALERT_WARNING,     KRO_TA_READ_ONLY_FORMAT},
    {0x12, "Tape directory corrupted on load",           KRO_ALERT_WARNING,     KRO_TA_DIRECTORY_CORRUPTED},
    {0x13, "Nearing media life",                         KRO_ALERT_INFORMATION, KRO_TA_NEARING_MEDIA_LIFE},
    {0x14, "Cleaning required",                          KRO_ALERT_CRITICAL,    KRO_TA_CLEAN_NOW},
    {0x15, "Cleaning requested",                         KRO_ALERT_WARNING,     KRO_TA_CLEAN_PERIODIC},
    {0x16, "Expired cleaning media",                     KRO_ALERT_CRITICAL,    KRO_TA_EXPIRED_CLEANING},
    {0x17, "Invalid cleaning tape",                      KRO_ALERT_CRITICAL,    KRO_TA_INVALID_CLEANING},
    {0x18, "Retension requested",                        KRO_ALERT_WARNING,     KRO_TA_RETENSION},
    {0x19, "Dual port interface error",                  KRO_ALERT_WARNING,     KRO_TA_PORT_INTERFACE},
    {0x1A, "Cooling fan failing",                        KRO_ALERT_WARNING,     KRO_TA_COOLING_FAN},
    {0x1B, "Power supply failure",                       KRO_ALERT_WARNING,     KRO_TA_POWER_SUPPLY},
    {0x1C, "Power consumption",                          KRO_ALERT_WARNING,     KRO_TA_POWER_CONSUMPTION},
    {0x1D, "Drive maintenance",                          KRO_ALERT_WARNING,     KRO_TA_DRIVE_MAINTENANCE},
    {0x1E, "Hardware A",                                 KRO_ALERT_CRITICAL,    KRO_TA_HARDWARE_A},
    {0x1F, "Hardware B",                                 KRO_ALERT_CRITICAL,    KRO_TA_HARDWARE_B},
    {0x20, "Interface",                                  KRO_ALERT_WARNING,     KRO_TA_INTERFACE},
    {0x21, "Eject media",                                KRO_ALERT_CRITICAL,    KRO_TA_EJECT_MEDIA},
    {0x22, "Microcode update fail",                      KRO_ALERT_WARNING,     KRO_TA_DOWNLOAD_FAILED},
    {0x23, "Drive humidity",                             KRO_ALERT_WARNING,     KRO_TA_HUMIDITY},
    {0x24, "Drive temperature",                          KRO_ALERT_WARNING,     KRO_TA_TEMPERATURE},
    {0x25, "Drive voltage",                              KRO_ALERT_WARNING,     KRO_TA_VOLTAGE},
    {0x26, "Predictive failure",                         KRO_ALERT_CRITICAL,    KRO_TA_PREDICTIVE_FAILURE},
    {0x27, "Diagnostics required",                       KRO_ALERT_WARNING,     KRO_TA_DIAGNOSTICS},
    {0x28, "Obsolete (28h)",                             KRO_ALERT_NONE,        -1},
    {0x29, "Obsolete (29h)",                             KRO_ALERT_NONE,        -1},
    {0x2A, "Obsolete (2Ah)",                             KRO_ALERT_NONE,        -1},
    {0x2B, "Obsolete (2Bh)",                             KRO_ALERT_NONE,        -1},
    {0x2C, "Obsolete (2Ch)",                             KRO_ALERT_NONE,        -1},
    {0x2D, "Obsolete (2Dh)",                             KRO_ALERT_NONE,        -1},
    {0x2E, "Obsolete (2Eh)",                             KRO_ALERT_NONE,        -1},
    {0x2F, "Reserved (2Fh)",                             KRO_ALERT_NONE,        -1},
    {0x30, "Reserved (30h)",                             KRO_ALERT_NONE,        -1},
    {0x31, "Reserved (31h)",                             KRO_ALERT_NONE,        -1},
    {0x32, "Lost statistics",                            KRO_ALERT_WARNING,     KRO_TA_LOST_STATISTICS},
    {0x33, "Tape directory invalid at unload",           KRO_ALERT_WARNING,     KRO_TA_DIRECTORY_INVALID},
    {0x34, "Tape system area write failure",             KRO_ALERT_CRITICAL,    KRO_TA_SYSTEM_AREA_WRITE},
    {0x35, "Tape system area read failure",              KRO_ALERT_CRITICAL,    KRO_TA_SYSTEM_AREA_READ},
    {0x36, "No start of data",                           KRO_ALERT_CRITICAL,    KRO_TA_NO_START_OF_DATA},
    {0x37, "Loading failure",                            KRO_ALERT_CRITICAL,    KRO_TA_LOADING_FAILURE},
    {0x38, "Unrecoverable unload failure",               KRO_ALERT_CRITICAL,    KRO_TA_UNLOAD_FAILURE},
    {0x39, "Automation interface failure",               KRO_ALERT_CRITICAL,    KRO_TA_AUTOMATION_INTERFACE},
    {0x3A, "Firmware failure",                           KRO_ALERT_WARNING,     KRO_TA_FIRMWARE_FAILURE},
    {0x3B, "WORM medium - integrity check failed",       KRO_ALERT_WARNING,     KRO_TA_WORM_INTEGRITY},
    {0x3C, "WORM medium - overwrite attempted",          KRO_ALERT_WARNING,     KRO_TA_WORM_OVERWRITE},
    {0x3D, "Reserved (3Dh)",                             KRO_ALERT_NONE,        -1},
    {0x3E, "Reserved (3Eh)",                             KRO_ALERT_NONE,        -1},
    {0x3F, "Reserved (3Fh)",                             KRO_ALERT_NONE,        -1},
    {0x40, "Reserved (40h)",                             KRO_ALERT_NONE,        -1},
};
// clang-format on

// The words for a severity, indexed by KRO_ALERT_...
inline constexpr const char *kAlertSeverityNames[] = {"none", "information", "warning",
                                                      "critical"};

} // namespace kro::collect
