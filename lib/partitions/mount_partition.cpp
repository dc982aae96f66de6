// Choosing the partition a drive uses after loading a tape: vendor mode
// page 0x21, partition number in bits 1 to 6 of its fourth byte.
#include <algorithm>
#include <array>
#include <cstdio>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/partitions.h"
#include "partitions/mode_select.h"
#include "scsi/pages.h"

namespace {

constexpr const char *kOpName = "kro_set_mount_partition";

// The mode data of page 0x21 (with its block descriptor) beyond the
// partition byte: the page's own length, and the bytes a select clears.
namespace page21 {
// clang-format off
inline constexpr std::size_t page_length      = 13;
inline constexpr std::size_t reserved_before  = 14;
inline constexpr std::size_t reserved_after   = 16; // and 17
inline constexpr unsigned char kept_bits      = 0x81;
inline constexpr unsigned char partition_bits = 0x7e;
// clang-format on
} // namespace page21

} // namespace

extern "C" int kro_set_mount_partition(kro_descriptor d, int partno) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0)
        return -1;

    if (kro::needs_suid_helper(d)) {
        char partition[16];
        std::snprintf(partition, sizeof partition, "%d", partno);
        return kro::run_suid_helper(d, {"-M", partition, d->basename},
                                    "kro_set_mount_partition: exec of kro_suid failed\n");
    }

    // Without the drive's table there is no limit to hold the number to.
    kro_part_table table{};
    const int got = kro_get_partitions(d, &table);
    if (got < 0)
        return got;
    if (partno < 0 || partno > table.max_parts)
        partno = table.max_parts;

    using kro::scsi::kModeSenseP21;
    using kro::scsi::mode::kP21Partition;
    unsigned char data[kModeSenseP21.reply_len] = {};
    std::array<unsigned char, kModeSenseP21.cdb.size()> sense = kModeSenseP21.cdb;
    int r = kro_do_scsi_command(d, kModeSenseP21.op, sense.data(), kModeSenseP21.cdb_len, data,
                                sizeof data, kro::scsi::kQueryTimeout, 0);
    if (r < 0)
        return r;

    data[kP21Partition] = static_cast<unsigned char>((data[kP21Partition] & page21::kept_bits) |
                                                     ((partno * 2) & page21::partition_bits));
    data[page21::reserved_before] = 0;
    data[page21::reserved_after] = 0;
    data[page21::reserved_after + 1] = 0;
    // The page as long as the drive says, never past the bytes read.
    const int length = std::min<int>(data[page21::page_length] + page21::page_length + 1,
                                     static_cast<int>(sizeof data));
    return kro::partitions::select_mode_data(d, "Mode Select, 0x21", data, length,
                                             kro::scsi::kQueryTimeout);
}
