// Drive models the virtual drive can be, with the model-specific replies
// each answers: vendor sense bytes, log pages, vendor mode pages and the
// density report, and the cartridge memory READ ATTRIBUTE reads. Data only.
//
// Units: each model reports its counters in its own unit (a field's
// divisor), chosen so that the library's scale factors bring remaining tape
// and tape capacity back to kilobytes: Exabyte 8900 counts in 16 KB and
// Mammoth2 in 33 KB units, DLT in 4 KB units, the STK drives' remaining
// tape in 4 KB units, LTO capacities in megabytes. The cartridge memory
// gives partition capacities and life totals in mebibytes, the volume
// statistics page its life totals in megabytes.
#include <array>
#include <cstring>

#include "vdrive/model_pages.h"
#include "vdrive/persona.h"

namespace kro::vdrive {
namespace {

using S = Source;

constexpr uint64_t KB = 1024;
constexpr uint64_t MB = 1000000;
constexpr uint64_t MiB = 1 << 20;

// clang-format off

// ---- Log pages every model with log sense has --------------------------------
//                              at  width mask shift source             divisor  value
constexpr Field kWriteErrorPage[] = {
    {3,      4, 0, 0, S::write_errors,    0,       0},
    {5,      6, 0, 0, S::written_bytes,   0,       0},
};
constexpr Field kReadErrorPage[] = {
    {3,      4, 0, 0, S::read_errors,     0,       0},
    {5,      6, 0, 0, S::read_bytes,      0,       0},
};

// ---- LTO: capacity (0x31), compression (0x32, 0x39) ------------------------------
constexpr Field kLtoCapacityPage[] = {
    {1,      4, 0, 0, S::remaining_bytes, MB,      0},
    {2,      4, 0, 0, S::constant,        0,       0},
    {3,      4, 0, 0, S::capacity_bytes,  MB,      0},
    {4,      4, 0, 0, S::constant,        0,       0},
};
constexpr Field kLtoCompressionPage[] = {
    {0,      2, 0, 0, S::constant,        0,       100},
    {1,      2, 0, 0, S::constant,        0,       100},
    {3,      4, 0, 0, S::written_bytes,   MB,      0},
    {5,      4, 0, 0, S::read_bytes,      MB,      0},
    {7,      4, 0, 0, S::read_errors,     0,       0},
    {9,      4, 0, 0, S::write_errors,    0,       0},
};
constexpr Field kLtoTransferPage[] = {
    {5,      6, 0, 0, S::written_bytes,   0,       0}, // from the host
    {6,      6, 0, 0, S::read_bytes,      0,       0}, // to the host
    {7,      6, 0, 0, S::written_bytes,   0,       0}, // onto tape
    {8,      6, 0, 0, S::read_bytes,      0,       0}, // from tape
};
constexpr LogPageModel kLtoLogs[] = {
    {0x02, kWriteErrorPage}, {0x03, kReadErrorPage}, {0x31, kLtoCapacityPage},
    {0x32, kLtoCompressionPage}, {0x39, kLtoTransferPage},
};

// An LTO drive whose error pages and capacity page are nonsense, while its
// compression pages are sound.
constexpr LogPageModel kBrokenLtoLogs[] = {
    {0x02, kWriteErrorPage, LogDamage::length_past_data},
    {0x03, kReadErrorPage, LogDamage::param_past_end},
    {0x31, kLtoCapacityPage, LogDamage::empty},
    {0x32, kLtoCompressionPage}, {0x39, kLtoTransferPage},
};

// ---- T10000C: volume statistics (0x0C) and the density report ------------------------
constexpr Field kT10000StatisticsPage[] = {
    {0,      4, 0, 0, S::read_errors,     0,       0},
    {1,      4, 0, 0, S::blocks_moved,    0,       0},
    {2,      4, 0, 0, S::constant,        0,       0},
    {3,      4, 0, 0, S::write_errors,    0,       0},
    {0x100,  1, 0, 0, S::constant,        0,       0}, // cleaning requested
    {0x8000, 4, 0, 0, S::remaining_bytes, 4 * KB,  0},
};
constexpr LogPageModel kT10000Logs[] = {
    {0x02, kWriteErrorPage}, {0x03, kReadErrorPage}, {0x0C, kT10000StatisticsPage},
    {0x32, kLtoCompressionPage},
};
// Third density descriptor's capacity, megabytes.
constexpr Field kT10000DensityReport[] = {
    {120,    4, 0, 0, S::capacity_bytes,  MB,      0},
};

// ---- 9840 and T9940: cleaning (0x2E) and volume usage (0x30) -------------------------
constexpr Field kStkCleaningPage[] = {
    {21,     1, 0, 0, S::constant,        0,       0},
};
constexpr Field kStkUsagePage[] = {
    {15,     4, 0, 0, S::write_errors,    0,       0},
    {16,     4, 0, 0, S::constant,        0,       0},
    {17,     4, 0, 0, S::read_errors,     0,       0},
    {18,     4, 0, 0, S::blocks_moved,    0,       0},
    {23,     4, 0, 0, S::remaining_bytes, 4 * KB,  0},
};
constexpr LogPageModel kStkLogs[] = {
    {0x02, kWriteErrorPage}, {0x03, kReadErrorPage}, {0x2E, kStkCleaningPage},
    {0x30, kStkUsagePage},
};

// ---- Exabyte: extended sense, tape counted in blocks, vendor pages ------------------
constexpr Field kExb8505Sense[] = {
    {16,     3, 0,    0, S::write_errors,    0,       0},    // error counter
    {19,     0, 0x01, 0, S::at_bot,          0,       0},    // beginning of tape
    {19,     0, 0x01, 1, S::no_tape,         0,       0},    // tape not present
    {20,     0, 0x01, 5, S::write_protected, 0,       0},
    {21,     0, 0x01, 2, S::past_early_warning, 0,    0},    // physical end of tape
    {23,     3, 0,    0, S::remaining_bytes, KB,       0},    // remaining tape
    {26,     1, 0,    0, S::constant,        0,       0},    // track retries
};
constexpr Field kExb8900Sense[] = {
    {16,     3, 0,    0, S::write_errors,    0,       0},    // error counter
    {19,     0, 0x01, 0, S::at_bot,          0,       0},    // beginning of tape
    {19,     0, 0x01, 1, S::no_tape,         0,       0},    // tape not present
    {20,     0, 0x01, 5, S::write_protected, 0,       0},
    {21,     0, 0x01, 2, S::past_early_warning, 0,    0},    // physical end of tape
    {23,     3, 0,    0, S::remaining_bytes, 16 * KB,  0},    // remaining tape
    {26,     1, 0,    0, S::constant,        0,       0},    // track retries
};
constexpr Field kMammoth2Sense[] = {
    {16,     3, 0,    0, S::write_errors,    0,       0},    // error counter
    {19,     0, 0x01, 0, S::at_bot,          0,       0},    // beginning of tape
    {19,     0, 0x01, 1, S::no_tape,         0,       0},    // tape not present
    {20,     0, 0x01, 5, S::write_protected, 0,       0},
    {21,     0, 0x01, 2, S::past_early_warning, 0,    0},    // physical end of tape
    {23,     3, 0,    0, S::remaining_bytes, 33 * KB,  0},    // remaining tape
    {26,     1, 0,    0, S::constant,        0,       0},    // track retries
};

constexpr Field kExb8505Blocks[] = {{0, 3, 0, 0, S::capacity_bytes, KB, 0}};
constexpr Field kExb8900Blocks[] = {{0, 3, 0, 0, S::capacity_bytes, 16 * KB, 0}};
constexpr Field kMammoth2Blocks[] = {{0, 3, 0, 0, S::capacity_bytes, 33 * KB, 0}};

// Page 0x20, byte 3: bit 6 compression; bit 5 clear for the high density.
constexpr Field kExb8505ConfigPage[] = {
    {3,      0, 0x01, 6, S::compression,     0,       0},
};
constexpr ModePageModel kExb8505ModePages[] = {{0x20, 6, kExb8505ConfigPage}};

// Page 0x21, byte 3 bits 6-1: the partition a load goes to.
constexpr Field kExbPartitionPage[] = {
    {3,      0, 0x3F, 1, S::mount_partition, 0,       0},
};
constexpr ModePageModel kExb8900ModePages[] = {{0x21, 14, kExbPartitionPage}};

// Page 0x3C: power-on and tape-motion time in minutes.
constexpr Field kExbHoursPage[] = {
    {8,      4, 0, 0, S::constant,        0,       6000},
    {9,      4, 0, 0, S::blocks_moved,    0,       0},
};
constexpr LogPageModel kExb8900Logs[] = {{0x3C, kExbHoursPage}};

// ---- DLT: extended sense with hours and remaining tape --------------------------------
constexpr Field kDltSense[] = {
    {19,     2, 0, 0, S::constant,        0,       120},  // tape motion hours
    {21,     4, 0, 0, S::constant,        0,       3456}, // power-on hours
    {25,     4, 0, 0, S::remaining_bytes, 4 * KB,  0},
};
constexpr LogPageModel kErrorLogs[] = {{0x02, kWriteErrorPage}, {0x03, kReadErrorPage}};

// ---- AIT: extended sense with remaining tape and the cleaning request -----------------
constexpr Field kAitSense[] = {
    {22,     4, 0, 0, S::remaining_bytes, KB,      0},
    {26,     0, 0x01, 3, S::constant,     0,       0},    // cleaning requested
};
// Page 0x21, byte 3 bits 6-1: the partition a load goes to.
constexpr Field kAitMountPage[] = {
    {3,      0, 0x3F, 1, S::mount_partition, 0,    0},
};
// Page 0x31: byte 2 the AIT format flags, byte 4 bit 7 the drive's
// capability bit (the full set of flags).
constexpr Field kAitFormatPage[] = {
    {2,      1, 0,    0, S::ait_format,   0,       0},
    {4,      0, 0x01, 7, S::constant,     0,       1},
};
constexpr ModePageModel kAitModePages[] = {{0x21, 4, kAitMountPage}, {0x31, 8, kAitFormatPage}};

// ---- LTO-5 and later: the standard pages and the cartridge memory ---------------------
constexpr Field kSequentialAccessPage[] = {
    {0,      8,  0, 0, S::written_bytes,      0,   0}, // received with WRITE
    {1,      8,  0, 0, S::written_bytes,      0,   0}, // written to the medium
    {2,      8,  0, 0, S::read_bytes,         0,   0}, // read from the medium
    {3,      8,  0, 0, S::read_bytes,         0,   0}, // transferred by READ
    {0x100,  1,  0, 0, S::cleaning_requested, 0,   0},
};
constexpr Field kVolumeStatisticsPage[] = {
    {0x0000, 1,  0, 0, S::constant,           0,   1}, // page valid
    {0x0001, 4,  0, 0, S::load_count,         0,   0}, // thread count
    {0x0010, 4,  0, 0, S::life_written_bytes, MB,  0}, // lifetime megabytes written
    {0x0011, 4,  0, 0, S::life_read_bytes,    MB,  0}, // lifetime megabytes read
    {0x0040, 32, 0, 0, S::cartridge_serial,   0,   0},
    {0x0042, 32, 0, 0, S::cartridge_barcode,  0,   0},
    {0x0043, 8,  0, 0, S::cartridge_maker,    0,   0},
};
// Page 0x2E: a one-byte parameter per flag, its code the flag's number.
constexpr std::array<Field, 64> tape_alert_page() {
    std::array<Field, 64> flags{};
    for (uint16_t n = 1; n <= 64; ++n)
        flags[n - 1] = {n, 1, 0, 0, S::tape_alert, 0, 0};
    return flags;
}
constexpr std::array<Field, 64> kTapeAlertPage = tape_alert_page();
constexpr LogPageModel kModernLtoLogs[] = {
    {0x02, kWriteErrorPage}, {0x03, kReadErrorPage}, {0x0C, kSequentialAccessPage},
    {0x17, kVolumeStatisticsPage}, {0x2E, kTapeAlertPage}, {0x31, kLtoCapacityPage},
};
// Attributes, ascending: the drive's (capacities of the partition asked for,
// in mebibytes), the medium's, and the host's barcode label.
constexpr Field kLtoAttributes[] = {
    {0x0000, 8,  0, 0, S::remaining_bytes,    MiB, 0}, // remaining capacity in partition
    {0x0001, 8,  0, 0, S::capacity_bytes,     MiB, 0}, // maximum capacity in partition
    {0x0003, 8,  0, 0, S::load_count,         0,   0},
    {0x0220, 8,  0, 0, S::life_written_bytes, MiB, 0}, // total MiB written in medium life
    {0x0221, 8,  0, 0, S::life_read_bytes,    MiB, 0}, // total MiB read in medium life
    {0x0400, 8,  0, 0, S::cartridge_maker,    0,   0}, // medium manufacturer
    {0x0401, 32, 0, 0, S::cartridge_serial,   0,   0}, // medium serial number
    {0x0405, 1,  0, 0, S::medium_density,     0,   0}, // medium density code
    {0x0408, 1,  0, 0, S::constant,           0,   0}, // medium type: data
    {0x0806, 32, 0, 0, S::cartridge_barcode,  0,   0}, // barcode
};

// ---- The models -----------------------------------------------------------------
//                              sense           logs          mode pages          block count      rds  rds fields
constexpr ModelPages kLto       {{},            kLtoLogs,     {},                 {},              0,   {}};
constexpr ModelPages kBrokenLto {{},            kBrokenLtoLogs, {},               {},              0,   {}};
constexpr ModelPages kT10000    {{},            kT10000Logs,  {},                 {},              160, kT10000DensityReport};
constexpr ModelPages kStk       {{},            kStkLogs,     {},                 {},              0,   {}};
constexpr ModelPages kExb8505   {kExb8505Sense, {},           kExb8505ModePages,  kExb8505Blocks,  0,   {}};
constexpr ModelPages kExb8900   {kExb8900Sense, kExb8900Logs, kExb8900ModePages,  kExb8900Blocks,  0,   {}};
constexpr ModelPages kMammoth2  {kMammoth2Sense,kExb8900Logs, kExb8900ModePages,  kMammoth2Blocks, 0,   {}};
constexpr ModelPages kDlt       {kDltSense,     kErrorLogs,   {},                 {},              0,   {}};
constexpr ModelPages kAit       {kAitSense,     kErrorLogs,   kAitModePages,      {},              0,   {}};
constexpr ModelPages kModernLto {{},            kModernLtoLogs, {},               {},              0,   {},  kLtoAttributes};

constexpr uint32_t kCompressionPages = kModePageCompression | kModePageConfig;
constexpr uint32_t kPartitionPages =
    kCompressionPages | kModePagePartition | kModePagePartitionGigabytes;

constexpr Persona kModelPersonas[] = {
//   key         vendor     product        rev     ver  dens  accepted densities                             min  max        mode pages          parts  MB
    {"lto1",     "IBM",     "ULT3580-TD1", "25D4", 3,   0x40, {0x40, 0,    0,    0,    0,    0,    0, 0},  1,   16u << 20, kCompressionPages,  0,     1024},
    {"lto1-badlogs", "IBM", "ULT3580-TD1", "25D4", 3,   0x40, {0x40, 0,    0,    0,    0,    0,    0, 0},  1,   16u << 20, kCompressionPages,  0,     1024},
    {"t10000c",  "STK",     "T10000C",     "1.53", 5,   0x4C, {0x4C, 0x4B, 0x4A, 0,    0,    0,    0, 0},  1,   16u << 20, kCompressionPages,  0,     1024},
    {"t9940b",   "STK",     "T9940B",      "1.35", 3,   0x44, {0x44, 0x43, 0,    0,    0,    0,    0, 0},  1,   16u << 20, kCompressionPages,  0,     1024},
    {"exb8505",  "EXABYTE", "EXB-8505",    "0710", 2,   0x15, {0x15, 0x14, 0x8C, 0x90, 0,    0,    0, 0},  1,   245760,    kModePageCompression, 0,   1024},
    {"exb8900",  "EXABYTE", "EXB-8900",    "0320", 2,   0x27, {0x27, 0x15, 0x14, 0x8C, 0x90, 0,    0, 0},  1,   245760,    kModePageCompression, 0,   1024},
    {"mammoth2", "EXABYTE", "Mammoth2",    "v07j", 2,   0x28, {0x28, 0x27, 0x15, 0x14, 0x8C, 0x90, 0, 0},  1,   245760,    kModePageCompression, 0,   1024},
    {"dlt7000",  "QUANTUM", "DLT7000",     "2561", 2,   0x84, {0x84, 0x85, 0x80, 0x81, 0x82, 0x83, 0x1A, 0x19, 0x18}, 1,   16u << 20, kCompressionPages,  0,     1024},
    {"ait2",     "SONY",    "SDX-500C",    "0202", 2,   0x31, {0x31, 0x30, 0,    0,    0,    0,    0, 0},  1,   16u << 20, kModePageCompression | kModePagePartition, 1, 1024},
    // Drives of this decade, each as a different maker builds it: native
    // capacity, the blocks the drive takes, up to four partitions (two on
    // LTO-5).
    // LTO-10 takes its own cartridges only: 30 TB, and 40 TB Premium.
    {"lto10",    "IBM",     "ULT3580-TDA", "R1A0", 6,   0x62, {0x62, 0x63, 0,    0,    0,    0,    0, 0},  1,   8u << 20,  kPartitionPages,    3,     28610230},
    {"lto9",     "IBM",     "ULT3580-TD9", "Q3H1", 6,   0x60, {0x60, 0x5E, 0,    0,    0,    0,    0, 0},  1,   8u << 20,  kPartitionPages,    3,     17166138},
    {"lto7hh",   "QUANTUM", "ULTRIUM-HH7", "J4D1", 6,   0x5C, {0x5C, 0x5A, 0,    0,    0,    0,    0, 0},  1,   8u << 20,  kPartitionPages,    3,     5722046},
    {"lto5",     "HP",      "Ultrium 5-SCSI", "Z6ED", 5, 0x58, {0x58, 0x46, 0,    0,    0,    0,    0, 0},  1,   0xFFFFFF,  kPartitionPages,    1,     1430511},
    // A drive that cannot compress: it has no data-compression page at all.
    {"nocompress", "KRO",   "VDRIVE-NC",   "0100", 2,   0x13, {0x13, 0x24, 0x25, 0x26, 0x7F, 0,    0, 0},  1,   16u << 20, kModePageConfig,    0,     1024},
};

struct ModelRow {
    const char *key;
    const ModelPages *pages;
};

constexpr ModelRow kModelRows[] = {
    {"lto1",     &kLto},
    {"lto1-badlogs", &kBrokenLto},
    {"t10000c",  &kT10000},
    {"t9940b",   &kStk},
    {"exb8505",  &kExb8505},
    {"exb8900",  &kExb8900},
    {"mammoth2", &kMammoth2},
    {"dlt7000",  &kDlt},
    {"ait2",     &kAit},
    {"lto10",    &kModernLto},
    {"lto9",     &kModernLto},
    {"lto7hh",   &kModernLto},
    {"lto5",     &kModernLto},
};

// clang-format on

} // namespace

std::span<const Persona> model_personas() { return kModelPersonas; }

const ModelPages *model_pages(const Persona &p) {
    for (const ModelRow &row : kModelRows)
        if (std::strcmp(row.key, p.key) == 0)
            return row.pages;
    return nullptr;
}

} // namespace kro::vdrive
