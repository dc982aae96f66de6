// Names and units of the log pages a tape drive answers and of their
// parameters. The TapeAlert page's parameters are the TapeAlert flags,
// named by the TapeAlert table (kro_tape_alert_flag).
#include "scsi_utils/log_names.h"

namespace kro::scsi_utils {

namespace {

/* clang-format off */
constexpr LogPageName kPageNames[] = {
    {0x00, "Supported log pages"},
    {0x02, "Write error counters"},
    {0x03, "Read error counters"},
    {0x04, "Read reverse error counters"},
    {0x05, "Verify error counters"},
    {0x06, "Non-medium errors"},
    {0x0C, "Sequential-access device"},
    {0x0D, "Temperature"},
    {0x0E, "Start-stop cycle counter"},
    {0x11, "Data transfer device status"},
    {0x12, "TapeAlert response"},
    {0x13, "Requested recovery"},
    {0x14, "Device statistics"},
    {0x15, "Service buffers information"},
    {0x16, "Tape diagnostic data"},
    {0x17, "Volume statistics"},
    {0x18, "Protocol-specific port"},
    {0x1B, "Data compression"},
    {0x2E, "TapeAlert"},
    // A vendor page, but one that the LTO drives of every maker answer alike.
    {0x31, "Tape capacity"},
};

// Lookups scan this table in order and take the first row whose code matches and whose page is
// either the asked page or, for pages 0x02 to 0x05, kAnyErrorCounterPage. A row for one
// error-counter page must therefore come before the shared row of the same code to win. The
// TapeAlert page has no rows here because its parameters are named elsewhere. A unit of nullptr
// marks a plain count. The "(x100)" in a name records the scale of the raw value, which the
// decoder does not divide. Page 0x31 lists no parameter code 0, so a lookup of it gives no name.
constexpr LogParamName kParamNames[] = {
//   page                  code    name                                                   unit
    {kAnyErrorCounterPage, 0x0000, "Errors corrected without substantial delay",          nullptr},
    {kAnyErrorCounterPage, 0x0001, "Errors corrected with possible delays",               nullptr},
    {kAnyErrorCounterPage, 0x0002, "Total rewrites or rereads",                           nullptr},
    {kAnyErrorCounterPage, 0x0003, "Total errors corrected",                              nullptr},
    {kAnyErrorCounterPage, 0x0004, "Total times correction algorithm processed",          nullptr},
    {kAnyErrorCounterPage, 0x0005, "Total bytes processed",                               "bytes"},
    {kAnyErrorCounterPage, 0x0006, "Total uncorrected errors",                            nullptr},
    {0x06,                 0x0000, "Non-medium error count",                              nullptr},
    {0x0C,                 0x0000, "Data bytes received with WRITE commands",             "bytes"},
    {0x0C,                 0x0001, "Data bytes written to media",                         "bytes"},
    {0x0C,                 0x0002, "Data bytes read from media",                          "bytes"},
    {0x0C,                 0x0003, "Data bytes transferred by READ commands",             "bytes"},
    {0x0C,                 0x0004, "Native capacity from beginning to end of data",       "MB"},
    {0x0C,                 0x0005, "Native capacity from beginning to early warning",     "MB"},
    {0x0C,                 0x0006, "Minimum native capacity from early warning to end",   "MB"},
    {0x0C,                 0x0007, "Native capacity from beginning to current position",  "MB"},
    {0x0C,                 0x0008, "Maximum native capacity in the object buffer",        "MB"},
    {0x0C,                 0x0100, "Cleaning action required",                            nullptr},
    {0x0D,                 0x0000, "Temperature",                                         "degrees C"},
    {0x0D,                 0x0001, "Reference temperature",                               "degrees C"},
    {0x17,                 0x0000, "Page valid",                                          nullptr},
    {0x17,                 0x0001, "Thread count",                                        nullptr},
    {0x17,                 0x0002, "Total data sets written",                             nullptr},
    {0x17,                 0x0003, "Total write retries",                                 nullptr},
    {0x17,                 0x0004, "Total unrecovered write errors",                      nullptr},
    {0x17,                 0x0005, "Total suspended writes",                              nullptr},
    {0x17,                 0x0006, "Total fatal suspended writes",                        nullptr},
    {0x17,                 0x0007, "Total data sets read",                                nullptr},
    {0x17,                 0x0008, "Total read retries",                                  nullptr},
    {0x17,                 0x0009, "Total unrecovered read errors",                       nullptr},
    {0x17,                 0x000C, "Last mount unrecovered write errors",                 nullptr},
    {0x17,                 0x000D, "Last mount unrecovered read errors",                  nullptr},
    {0x17,                 0x000E, "Last mount megabytes written",                        "MB"},
    {0x17,                 0x000F, "Last mount megabytes read",                           "MB"},
    {0x17,                 0x0010, "Lifetime megabytes written",                          "MB"},
    {0x17,                 0x0011, "Lifetime megabytes read",                             "MB"},
    {0x17,                 0x0012, "Last load write compression ratio",                   nullptr},
    {0x17,                 0x0013, "Last load read compression ratio",                    nullptr},
    {0x17,                 0x0014, "Medium mount time",                                   nullptr},
    {0x17,                 0x0015, "Medium ready time",                                   nullptr},
    {0x17,                 0x0016, "Total native capacity",                               "MB"},
    {0x17,                 0x0017, "Total used native capacity",                          "MB"},
    {0x17,                 0x0040, "Volume serial number",                                nullptr},
    {0x17,                 0x0041, "Tape lot identifier",                                 nullptr},
    {0x17,                 0x0042, "Volume barcode",                                      nullptr},
    {0x17,                 0x0043, "Volume manufacturer",                                 nullptr},
    {0x17,                 0x0044, "Volume license code",                                 nullptr},
    {0x17,                 0x0045, "Volume personality",                                  nullptr},
    {0x17,                 0x0080, "Write protect",                                       nullptr},
    {0x17,                 0x0081, "WORM",                                                nullptr},
    {0x17,                 0x0082, "Maximum recommended tape path temperature exceeded",  nullptr},
    {0x17,                 0x0101, "Beginning of medium passes",                          nullptr},
    {0x17,                 0x0102, "Middle of tape passes",                               nullptr},
    {0x1B,                 0x0000, "Read compression ratio (x100)",                       nullptr},
    {0x1B,                 0x0001, "Write compression ratio (x100)",                      nullptr},
    {0x1B,                 0x0002, "Megabytes transferred to host",                       "MB"},
    {0x1B,                 0x0003, "Bytes transferred to host",                           "bytes"},
    {0x1B,                 0x0004, "Megabytes read from medium",                          "MB"},
    {0x1B,                 0x0005, "Bytes read from medium",                              "bytes"},
    {0x1B,                 0x0006, "Megabytes transferred from host",                     "MB"},
    {0x1B,                 0x0007, "Bytes transferred from host",                         "bytes"},
    {0x1B,                 0x0008, "Megabytes written to medium",                         "MB"},
    {0x1B,                 0x0009, "Bytes written to medium",                             "bytes"},
    {0x31,                 0x0001, "Remaining capacity of partition 0",                   "MB"},
    {0x31,                 0x0002, "Remaining capacity of partition 1",                   "MB"},
    {0x31,                 0x0003, "Maximum capacity of partition 0",                     "MB"},
    {0x31,                 0x0004, "Maximum capacity of partition 1",                     "MB"},
};
/* clang-format on */

} // namespace

// Spans over the whole static arrays, valid for the life of the program; callers scan them
// linearly.
std::span<const LogPageName> log_page_names() { return kPageNames; }
std::span<const LogParamName> log_param_names() { return kParamNames; }

} // namespace kro::scsi_utils
